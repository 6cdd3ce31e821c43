// What chat says when something fails: a plain sentence of what failed and
// what to do, with the homeserver's or the library's own words kept apart for
// the "Details" line. No chat file imports another for these.
import { isUnreachable } from '../../src/plugin-api';

/**
 * The homeserver's own words for a failure, else the fallback (never the
 * library's request line). A server asking to slow down says it in the
 * protocol's words ("Too Many Requests"): ours say what it means.
 */
export function matrixText(e: unknown, fallback: string): string {
  if ((e as { httpStatus?: unknown } | null)?.httpStatus === 429) return 'Your chat server asks this app to slow down. Try again in a moment.';
  const said = (e as { data?: { error?: unknown } } | null)?.data?.error;
  return typeof said === 'string' && said ? said : fallback;
}

/** Whether a Matrix call never got an answer (the library's connection failure, or the engine's). */
export function noAnswer(e: unknown): boolean {
  return (e instanceof Error && e.name === 'ConnectionError') || isUnreachable(e);
}

/** The words a failure came with, for the "Details" line. */
export function failureWords(e: unknown): string {
  const said = matrixText(e, '');
  if (said) return said;
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : '';
}

/** Whether the homeserver said there is no such user. */
const noSuchUser = (e: unknown) => {
  const { errcode, httpStatus } = (e ?? {}) as { errcode?: unknown; httpStatus?: unknown };
  return errcode === 'M_NOT_FOUND' || httpStatus === 404;
};

/** Why a conversation with an address could not start. */
export function startFailure(e: unknown, address: string): string {
  if (noSuchUser(e)) return `Could not start the conversation: nobody has the address ${address}. Check it and try again.`;
  if (noAnswer(e)) return "Could not start the conversation: your chat server isn't answering. Try again in a moment.";
  return 'Could not start the conversation. Try again in a moment.';
}

export const notAnAddress = (server: string) =>
  `Could not start the conversation: that is not a chat address. Addresses look like @alice:${server}.`;
