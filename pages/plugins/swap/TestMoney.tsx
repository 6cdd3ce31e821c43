// Test money from the drip, and a balance read when it should have arrived.
import { useEffect, useRef, useState } from 'react';
import { Button, Notice, Row, Status, useSlowNotice } from '../../src/plugin-api';
import { askForTestMoney, NoAnswer } from './drip';

const REFRESH_MS = 15_000;
const REFRESH_PENDING_MS = 40_000;
const REFRESH_NO_ANSWER_MS = 60_000;

export function TestMoney({ address, reload }: { address: string; reload(): void }) {
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);
  const [text, setText] = useState<{ tone: 'ok' | 'danger' | 'muted'; line: string } | null>(null);
  const slow = useSlowNotice(busy && !sent);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const refreshIn = (ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(reload, ms);
  };

  const ask = async () => {
    setBusy(true);
    setText(null);
    try {
      const answer = await askForTestMoney(address);
      if (answer.ok) {
        setSent(true);
        setText({
          tone: 'ok',
          // The drip may leave its amounts out: then they aren't named.
          line:
            answer.pas && answer.qusd
              ? `${answer.pas} PAS and ${answer.qusd} qUSD are on their way. They show here when the block is final.`
              : 'Test money is on its way. It shows here when the block is final.',
        });
        refreshIn(answer.pending ? REFRESH_PENDING_MS : REFRESH_MS);
        return; // the button stays off
      }
      setText({ tone: 'danger', line: answer.error ?? "The drip didn't answer. Try again in a minute." });
    } catch (e) {
      if (!(e instanceof NoAnswer)) throw e;
      setText({ tone: 'muted', line: 'No answer yet. It may still arrive, so this checks again in a minute.' });
      refreshIn(REFRESH_NO_ANSWER_MS);
    }
    setBusy(false);
  };

  return (
    <>
      <Row
        title="Test money"
        status={<Status tone={sent ? 'ok' : 'idle'}>{sent ? 'sent' : 'not sent'}</Status>}
        detail="From Ostravine's test drip, to this address."
        actions={
          <Button onClick={ask} busy={busy && !sent} disabled={sent}>
            Get test money
          </Button>
        }
      />
      {slow && <Notice tone="muted">The test drip is slow to answer. Still trying…</Notice>}
      {text && <Notice tone={text.tone}>{text.line}</Notice>}
    </>
  );
}
