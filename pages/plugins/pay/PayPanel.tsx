import { Wallet } from 'lucide-react';
import { useState } from 'react';
import { Button, Field, Gate, inputClass, Notice, Page, PageBody, PageHeader, Status, useSlowNotice, type PluginContext } from '../../src/plugin-api';
import { CreateWallet } from './CreateWallet';
import { entriesOf, failureText, payCall } from './payApi';
import { WalletEntries } from './WalletEntries';
import type { Entry } from './walletText';
import './pay.css';

const bare = (alias: string) => alias.trim().replace(/^@/, '');

export function PayPanel({ identity }: PluginContext) {
  const [alias, setAlias] = useState(() => bare(identity.userId ?? identity.handle ?? ''));
  const [connected, setConnected] = useState<string | null>(null);
  const [accounts, setAccounts] = useState<Entry[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const slow = useSlowNotice(busy);

  const connect = async () => {
    const name = bare(alias);
    if (!name) return;
    setBusy(true);
    setFailure(null);
    try {
      setAccounts(entriesOf(await payCall<{ accounts?: unknown }>('/api/wallet/balance', { alias: name })));
      setConnected(name);
    } catch (e) {
      setFailure(`Tovrin Pay: ${failureText(e, 'could not reach Tovrin Pay')}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Page>
      <PageHeader
        icon={Wallet}
        eyebrow="pay"
        title="Your wallet"
        lede="Your balances, a card and your payments, through Tovrin Pay."
        actions={connected && <Status tone="ok">{connected}</Status>}
      />
      <PageBody>
        <form
          className="pay-alias"
          onSubmit={(e) => {
            e.preventDefault();
            void connect();
          }}
        >
          <Field label="Alias" hint="The handle your wallet is under.">
            <input className={inputClass} value={alias} placeholder="alice" onChange={(e) => setAlias(e.target.value)} />
          </Field>
          <Button type="submit" variant="primary" busy={busy} disabled={!bare(alias)}>
            {connected ? 'Refresh' : 'Connect'}
          </Button>
        </form>
        {slow && <p className="pay-muted">Tovrin Pay is slow to answer. Still trying…</p>}
        {failure && <Notice tone="danger">{failure}</Notice>}
        {!connected || accounts === null ? (
          <Gate icon={Wallet} title="Connect your wallet" text="Type your alias to see your balances, your card and your payments." />
        ) : accounts.length === 0 ? (
          <CreateWallet alias={connected} onCreated={setAccounts} />
        ) : (
          <WalletEntries key={connected} alias={connected} entries={accounts} />
        )}
      </PageBody>
    </Page>
  );
}
