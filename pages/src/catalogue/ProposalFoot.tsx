import { Button, Field, inputClass } from '../kit';
import { ProposalNotice } from './ProposalNotice';
import type { ProposalOutcome } from './proposing';

interface Props {
  why: string;
  setWhy(why: string): void;
  outcome: ProposalOutcome;
  ready: boolean;
  send(turnOnFirst: boolean): void;
  close(): void;
}

/** The end every proposal form shares: why, the outcome, sign or cancel. */
export function ProposalFoot({ why, setWhy, outcome, ready, send, close }: Props) {
  return (
    <>
      <Field label="Why, in a sentence (optional)">
        <input className={inputClass} value={why} maxLength={500} onChange={(e) => setWhy(e.target.value)} />
      </Field>
      <ProposalNotice outcome={outcome} retry={() => send(true)} />
      <div className="catalogue-actions">
        <Button variant="primary" busy={outcome.kind === 'busy'} disabled={!ready} onClick={() => send(false)}>
          Sign and propose
        </Button>
        <Button variant="quiet" onClick={close}>
          Cancel
        </Button>
      </div>
    </>
  );
}
