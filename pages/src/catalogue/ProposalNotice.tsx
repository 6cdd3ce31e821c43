import { Button, Notice } from '../kit';
import type { ProposalOutcome } from './proposing';

/** What became of a proposal, with a way on when check-ins are off. */
export function ProposalNotice({ outcome, retry }: { outcome: ProposalOutcome; retry(): void }) {
  if (outcome.kind === 'done') return <Notice tone="ok">{outcome.text}</Notice>;
  if (outcome.kind !== 'failed') return null;
  return (
    <Notice tone="danger">
      {outcome.error}
      {outcome.needsCheckIns && (
        <>
          {' '}
          <Button variant="primary" onClick={retry}>
            Turn on check-ins and propose
          </Button>
        </>
      )}
    </Notice>
  );
}
