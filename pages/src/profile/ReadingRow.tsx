import { Button, FailureNotice, Row, Status, useSlowNotice } from '../kit';

interface Props {
  title: string;
  /** Whom the row is waiting on, as a sentence ("Asking your door."). */
  asking: string;
  /** Said once the wait has gone on: what is slow, and that it is still trying. */
  slow: string;
  waiting: boolean;
  error: string | null;
  details?: string | null;
  /** Restarts the wait: a new key starts the slow notice over. */
  retry(): void;
  attempt: unknown;
}

/** A row that reads something from a service: reading, still trying, or failed in place with "Try again". */
export function ReadingRow({ title, asking, slow, waiting, error, details, retry, attempt }: Props) {
  const overdue = useSlowNotice(waiting, attempt);
  if (error) {
    return (
      <Row
        title={title}
        status={<Status tone="danger">couldn't read</Status>}
        detail={<FailureNotice text={error} fallback="That did not work. Try again." details={details} />}
        actions={<Button onClick={retry}>Try again</Button>}
      />
    );
  }
  return <Row title={title} status={<Status tone="idle" pulse={overdue}>reading</Status>} detail={overdue ? slow : asking} />;
}
