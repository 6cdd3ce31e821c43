import { Details } from './Details';
import { Notice } from './Notice';
import { failureParts } from './plainWords';

interface Props {
  /** The failure's own text (from the back end, a library or a service). */
  text: string | null | undefined;
  /** What failed and what to do, in our words, for when `text` isn't plain. */
  fallback: string;
}

/** A failure in place: a plain sentence first, the original words behind "Details". */
export function FailureNotice({ text, fallback }: Props) {
  const { lead, details } = failureParts(text, fallback);
  return (
    <div className="kit-failure">
      <Notice tone="danger">{lead}</Notice>
      <Details text={details} />
    </div>
  );
}
