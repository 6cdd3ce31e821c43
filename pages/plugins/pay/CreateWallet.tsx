import { useState, type ReactNode } from 'react';
import { Button, Gate, hosts, Notice, openExternal, useSlowNotice } from '../../src/plugin-api';
import { entriesOf, failureText, payCall, VerificationNeeded } from './payApi';
import type { Entry } from './walletText';

function needText(e: VerificationNeeded): ReactNode {
  const provider = hosts.payProvider;
  const { url, retryable, missing } = e.need;
  if (typeof url === 'string' && url)
    return (
      <>
        {provider}, who hold the money behind Tovrin Pay, need you to accept their terms before they open a wallet.{' '}
        <a
          href={url}
          onClick={(event) => {
            event.preventDefault();
            void openExternal(url);
          }}
        >
          Accept {provider}'s terms
        </a>
        , then come back and press Create wallet again.
      </>
    );
  if (retryable) return `${provider}, who hold the money behind Tovrin Pay, are still setting up your account for their new checks. Nothing was created. Try again later.`;
  const what = Array.isArray(missing) && missing.length ? missing.join(', ') : 'verification';
  return `${provider} need more checks before they open a wallet (${what}). Nothing was created.`;
}

/** No wallet yet for this alias: make one, or say what the provider still needs. */
export function CreateWallet({ alias, onCreated }: { alias: string; onCreated(accounts: Entry[]): void }) {
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ danger: boolean; text: ReactNode } | null>(null);
  const slow = useSlowNotice(busy);

  const create = async () => {
    setBusy(true);
    setOutcome(null);
    try {
      onCreated(entriesOf(await payCall<{ accounts?: unknown }>('/api/wallet/init', { alias })));
    } catch (e) {
      if (e instanceof VerificationNeeded) setOutcome({ danger: false, text: needText(e) });
      else setOutcome({ danger: true, text: `Tovrin Pay: ${failureText(e, 'could not create wallet')}` });
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Gate
        title="No wallet yet"
        text={`Create a wallet for ${alias}: a pocket for your balance and a card linked to it.`}
        actions={
          <Button variant="primary" busy={busy} onClick={() => void create()}>
            {busy ? 'Creating' : 'Create wallet'}
          </Button>
        }
      />
      {slow && <p className="pay-muted">Tovrin Pay is slow to answer. Still trying…</p>}
      {outcome && <Notice tone={outcome.danger ? 'danger' : 'muted'}>{outcome.text}</Notice>}
    </>
  );
}
