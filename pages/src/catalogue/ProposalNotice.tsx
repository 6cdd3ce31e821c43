import { Button, FailureNotice, Notice, useSlowNotice } from '../kit';
import type { ProposalOutcome } from './proposing';

/** What became of a proposal, with a way on when check-ins are off. */
export function ProposalNotice({ outcome, retry }: { outcome: ProposalOutcome; retry(): void }) {
  const slow = useSlowNotice(outcome.kind === 'busy' && !outcome.approving, outcome);
  if (slow) return <Notice>The server is slow to answer. Still trying…</Notice>;
  if (outcome.kind === 'done') return <Notice tone="ok">{outcome.text}</Notice>;
  if (outcome.kind !== 'failed') return null;
  if (!outcome.needsCheckIns) return <FailureNotice text={outcome.error} fallback="That did not work. Try again." />;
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
