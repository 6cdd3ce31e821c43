import { LoadingLine } from '../../src/plugin-api';
import { cleanAnswer } from './answers';
import type { Pending } from './useAsk';

/** Past this wait the service is starting up, not just reading. */
export const WAKING_MS = 40_000;

export function PendingTurn({ pending, instanceName }: { pending: Pending; instanceName: string }) {
  const live = cleanAnswer(pending.text);
  const waiting = pending.local
    ? 'Your Claude is thinking…'
    : pending.waited > WAKING_MS
      ? `${instanceName} is waking up. This can take a minute or two.`
      : `${instanceName} is reading its documents…`;
  return (
    <div className="agent-turn" data-pending="true">
      <p className="agent-question">{pending.q}</p>
      <div className="agent-answer" aria-live="polite">
        {live ? <p className="agent-answer-text">{live}</p> : <LoadingLine text={waiting} />}
      </div>
    </div>
  );
}
