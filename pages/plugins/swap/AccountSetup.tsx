// Making the swap account, or restoring it from its words.
import { useEffect, useState } from 'react';
import { Button, Card, Field, inputClass, Notice, makeWords, saveWords, testWords } from '../../src/plugin-api';

type Step = 'start' | 'make' | 'restore';

export function AccountSetup() {
  const [step, setStep] = useState<Step>('start');
  if (step === 'make') return <MakeAccount back={() => setStep('start')} />;
  if (step === 'restore') return <RestoreAccount back={() => setStep('start')} />;
  return (
    <Card className="swap-setup">
      <h2>Make your swap account</h2>
      <p>Swap signs with a key kept on this computer, made from twelve words you write down. It is yours: nobody else, including whoever runs this app, can move what it holds.</p>
      <p>The same words open the account in any Polkadot wallet, such as Talisman or Nova.</p>
      <div className="swap-actions">
        <Button variant="primary" onClick={() => setStep('make')}>
          Make an account
        </Button>
        <Button onClick={() => setStep('restore')}>I have recovery words</Button>
      </div>
    </Card>
  );
}

function MakeAccount({ back }: { back(): void }) {
  const [words, setWords] = useState<string[] | null>(null);
  const [written, setWritten] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    makeWords().then((w) => live && setWords(w.split(' ')));
    return () => {
      live = false;
    };
  }, []);

  const done = async () => {
    if (!words) return;
    setBusy(true);
    try {
      await saveWords(words.join(' '));
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      setBusy(false);
    }
  };

  return (
    <Card className="swap-setup">
      <h2>Write these twelve words down</h2>
      {words ? (
        <ol className="swap-words">
          {words.map((w, i) => (
            <li key={i}>{w}</li>
          ))}
        </ol>
      ) : (
        <p>Making your words…</p>
      )}
      <Notice tone="danger">
        On paper, not in a note or a photo. Anyone with these words can spend what the account holds. If this computer is lost, they are the only way back in, and nobody can reset them for you.
      </Notice>
      <label className="swap-check">
        <input type="checkbox" checked={written} onChange={(e) => setWritten(e.target.checked)} />I have written them down
      </label>
      {error && <Notice tone="danger">{error}</Notice>}
      <div className="swap-actions">
        <Button variant="primary" disabled={!written || !words} busy={busy} onClick={done}>
          Done
        </Button>
        <Button onClick={back}>Back</Button>
      </div>
    </Card>
  );
}

function RestoreAccount({ back }: { back(): void }) {
  const [text, setText] = useState('');
  const [valid, setValid] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    testWords(text).then((ok) => live && setValid(ok));
    return () => {
      live = false;
    };
  }, [text]);

  const restore = async () => {
    setBusy(true);
    try {
      await saveWords(text);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      setBusy(false);
    }
  };

  return (
    <Card className="swap-setup">
      <h2>Restore from your words</h2>
      <Field label="Recovery words" hint="Twelve or twenty-four words, with spaces between them.">
        <textarea className={inputClass} rows={3} value={text} autoComplete="off" spellCheck={false} onChange={(e) => setText(e.target.value)} />
      </Field>
      {text.trim() && !valid && <Notice>Those words don't make a valid key yet.</Notice>}
      {error && <Notice tone="danger">{error}</Notice>}
      <div className="swap-actions">
        <Button variant="primary" disabled={!valid} busy={busy} onClick={restore}>
          Restore
        </Button>
        <Button onClick={back}>Back</Button>
      </div>
    </Card>
  );
}
