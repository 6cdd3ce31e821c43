import type { ReactNode } from 'react';

/**
 * The words a failure came with (a back-end status text, a library's error),
 * folded behind "Details": kept for whoever needs them, never the headline.
 */
export function Details({ text, children }: { text?: string | null; children?: ReactNode }) {
  const body = children ?? text;
  if (body === null || body === undefined || body === '') return null;
  return (
    <details className="kit-details">
      <summary>Details</summary>
      <div className="kit-details-text">{body}</div>
    </details>
  );
}
