// Joining with a link another member sent.
import { useState } from 'react';
import { Button, Card, failureText, Field, inputClass, Notice } from '../../../src/plugin-api';
import type { TrustKeeper } from './trust';

export function JoinCard({ keeper }: { keeper: TrustKeeper }) {
  const [link, setLink] = useState('');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const usable = link.trim().startsWith('simplex:');

  const join = async () => {
    if (!usable) return;
    setBusy(true);
    setOutcome(null);
    try {
      await keeper.join(link.trim());
      setLink('');
      setOutcome({ ok: true, text: 'Asked to connect. They appear below once their app answers.' });
    } catch (e) {
      setOutcome({ ok: false, text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card className="private-card" aria-label="Join with a link">
      <h2>Join with a link</h2>
      <p className="chat-faint">Paste the link another member sent you.</p>
      <form
        className="chat-inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          void join();
        }}
      >
        <Field label="Their link">
          <input className={inputClass} value={link} placeholder="simplex:/invitation#…" onChange={(e) => setLink(e.target.value)} />
        </Field>
        {usable && (
          <Button type="submit" variant="primary" busy={busy}>
            Join
          </Button>
        )}
      </form>
      {outcome && <Notice tone={outcome.ok ? 'ok' : 'danger'}>{outcome.text}</Notice>}
    </Card>
  );
}
