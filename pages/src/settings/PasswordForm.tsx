import { useEffect, useRef, useState } from 'react';
import { BAD_NAME, PASSWORD_NAME, savePassword, type SavedSecret } from '../identity/passwords';
import { Button, Card, Field, inputClass, Notice } from '../kit';

export function PasswordForm({ saved }: { saved: SavedSecret[] }) {
  const [name, setName] = useState('');
  const [value, setValue] = useState('');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const trimmed = name.trim();
  const nameOk = PASSWORD_NAME.test(trimmed);
  const replacing = saved.some((s) => s.name === trimmed);

  const save = async () => {
    setBusy(true);
    setOutcome(null);
    try {
      await savePassword(trimmed, value, note);
      setName('');
      setValue('');
      setNote('');
      setOutcome({ ok: true, text: `Saved ${trimmed}.` });
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setOutcome(null), 1800);
    } catch (e) {
      setOutcome({ ok: false, text: e instanceof Error ? e.message : String(e) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card tone="quiet" className="settings-form">
      <Field label="Name" hint="The name the plugin asks for, such as ANTHROPIC_API_KEY.">
        <input className={inputClass} value={name} autoComplete="off" spellCheck={false} onChange={(e) => setName(e.target.value)} />
      </Field>
      {trimmed !== '' && !nameOk && <Notice tone="danger">{BAD_NAME}</Notice>}
      <Field label="Password or key" hint="Hidden once saved.">
        <input className={inputClass} type="password" value={value} autoComplete="new-password" onChange={(e) => setValue(e.target.value)} />
      </Field>
      <Field label="What it's for" hint="Optional.">
        <input className={inputClass} value={note} onChange={(e) => setNote(e.target.value)} />
      </Field>
      <div>
        <Button variant="primary" busy={busy} disabled={!nameOk || !value} onClick={() => void save()}>
          {replacing ? 'Replace' : 'Save'}
        </Button>
      </div>
      {outcome && <Notice tone={outcome.ok ? 'ok' : 'danger'}>{outcome.text}</Notice>}
    </Card>
  );
}
