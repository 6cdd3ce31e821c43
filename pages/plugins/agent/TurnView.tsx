import { Notice } from '../../src/plugin-api';
import { ActionButtons } from './ActionButtons';
import type { AgentTurn } from './types';

/** One question and what came back. Answers are plain text, never markup. */
export function TurnView({ turn, open }: { turn: AgentTurn; open(id: string): void }) {
  return (
    <div className="agent-turn">
      <p className="agent-question">{turn.q}</p>
      {turn.error ? (
        <div className="agent-answer" data-failed="true">
          <Notice tone="danger">{turn.error}</Notice>
          <ActionButtons actions={turn.actions} open={open} />
        </div>
      ) : (
        <div className="agent-answer">
          <p className="agent-answer-text">{turn.a}</p>
          <ActionButtons actions={turn.actions} open={open} />
          {turn.by === 'claude' && <span className="agent-by">Answered by your Claude</span>}
        </div>
      )}
    </div>
  );
}
