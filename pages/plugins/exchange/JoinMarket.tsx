import { useState } from 'react';
import { activeEdition, Button, Card, FailureNotice, Field, inputClass } from '../../src/plugin-api';
import { engineCall, errorText } from './engine';

const preset = activeEdition.exchangeMarket ? `${activeEdition.exchangeMarket.host}:${activeEdition.exchangeMarket.port}` : '';

/** Joins a market with the address and invite code its runner gave out. */
export function JoinMarket({ onJoined }: { onJoined(): void }) {
  const [host, setHost] = useState(preset);
  const [code, setCode] = useState('');
  const [cert, setCert] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const join = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await engineCall('/redeemprepaidbond', { host: host.trim(), code: code.trim(), cert });
      setHost('');
      setCode('');
      setCert('');
      onJoined();
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card className="exchange-join">
      <h3>Join a market</h3>
      <p className="exchange-muted">Whoever runs a market gives its members an address and an invite code. The code lets you trade without putting down a deposit.</p>
      <Field label="Market address">
        <input className={inputClass} value={host} placeholder="market.example:7232" onChange={(e) => setHost(e.target.value)} />
      </Field>
      <Field label="Invite code">
        <input className={inputClass} value={code} onChange={(e) => setCode(e.target.value)} />
      </Field>
      <Field label="Certificate" hint="Only if the market gave you one.">
        <textarea className={inputClass} rows={3} value={cert} onChange={(e) => setCert(e.target.value)} />
      </Field>
      <div className="exchange-actions">
        <Button variant="primary" busy={busy} disabled={!host.trim() || !code.trim()} onClick={() => void join()}>
          Join
        </Button>
      </div>
      {failure && <FailureNotice text={failure} fallback="The exchange engine couldn't join that market. Check the address and code, then try again." />}
    </Card>
  );
}
