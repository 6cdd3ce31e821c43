import { Details } from './Details';
import { Notice } from './Notice';
import { failureParts } from './plainWords';

interface Props {
  /** The failure's own text (from the back end, a library or a service). */
  text: string | null | undefined;
  /** What failed and what to do, in our words, for when `text` isn't plain. */
  fallback: string;
  /** Original words that came with an already plain text (a parser's, an error page's). */
  details?: string | null;
}

/** A failure in place: a plain sentence first, the original words behind "Details". */
export function FailureNotice({ text, fallback, details: more }: Props) {
  const { lead, details } = failureParts(text, fallback);
  return (
    <div className="kit-failure">
      <Notice tone="danger">{lead}</Notice>
      <Details text={[details, more].filter(Boolean).join(' · ')} />
    </div>
  );
}
