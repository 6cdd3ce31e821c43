// Failures the agent tells the member, as sentences of its own.

/** A failure whose message is already a sentence for the member. */
export class AgentFailure extends Error {}

export const SIGN_IN_RAN_OUT = 'Your sign-in has run out. Sign in again in Identity.';
export const doorAnswered = (status: number) => `The door answered ${status}.`;

export function abortError(): Error {
  return new DOMException('The question was stopped.', 'AbortError');
}

export function isAbort(error: unknown, signal?: AbortSignal): boolean {
  return !!signal?.aborted || (error instanceof DOMException && error.name === 'AbortError');
}

const CLAUDE_SIGNED_OUT =
  'Claude Code on this computer is not signed in. Open Terminal, run claude, and sign in with your Claude account, then ask again.';
const CLAUDE_LIMIT = 'Your Claude plan has reached its limit for now. Switch back to the group\'s own model, or try later.';
const CLAUDE_MISSING = 'Claude Code is not installed on this computer.';
const CLAUDE_SILENT = 'Claude could not answer just now. Try again.';

// Whole words only: "generate", "accurate" or a help text's "Usage:" line are no limit.
// Words end at anything but a letter or digit, so "rate_limit_error" and
// "insufficient_quota" count; the status 429 is the same limit.
const SIGNED_OUT = /\blog ?in|logged out|authenticat|\/login|oauth|credential/i;
const LIMIT = /(?<![a-z0-9])(?:rate[ _-]?limit(?:s|ed)?|usage[ _-]limits?|limits?|quotas?|429)(?![a-z0-9])/i;

/** What a Claude Code failure means for the member, first match wins. */
export function claudeFailureText(text: string): string {
  const t = text.trim();
  if (SIGNED_OUT.test(t)) return CLAUDE_SIGNED_OUT;
  if (LIMIT.test(t)) return CLAUDE_LIMIT;
  if (/not installed/i.test(t)) return CLAUDE_MISSING;
  if (t) return `Claude could not answer: ${Array.from(t).slice(-240).join('')}`;
  return CLAUDE_SILENT;
}
