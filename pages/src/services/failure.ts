// A call that never got an answer (no network, a refused connection, a host
// that never replies) reaches the page as the web engine's own words, such as
// "Load failed". These helpers say it in ours. Every call also waits its
// host's turn, so a failing host is asked at most once a second.
import { failingStatus, hostFailed, hostTurn, hostWell, retryAfterMs } from './pace';

/** What a member reads when a service could not be reached. */
export const unreachableText = (service = 'the service') => `Couldn't reach ${service}. Check your connection and try again.`;

/** A call that got no answer at all; its message is already plain words. */
export class UnreachableError extends Error {
  readonly unreachable = true;
  /** `late`: the host took the request and didn't answer within the time limit. */
  constructor(
    service?: string,
    readonly late = false,
  ) {
    super(unreachableText(service));
    this.name = 'UnreachableError';
  }
}

// What the engines put in the error of a fetch that got no answer.
const ENGINE_WORDS = [
  /^load failed$/i,
  /failed to fetch/i,
  /^fetch failed$/i,
  /networkerror/i,
  /network request failed/i,
  /network connection was lost/i,
  /could not connect to the server/i,
  /internet connection appears to be offline/i,
  /not allowed by access-control/i,
];

/** True for an error that means the service was never reached. */
export function isUnreachable(error: unknown): boolean {
  if (error instanceof UnreachableError) return true;
  if (!(error instanceof Error)) return false;
  if (error.name === 'TimeoutError') return true;
  return error instanceof TypeError && ENGINE_WORDS.some((w) => w.test(error.message));
}

/**
 * The sentence to show for a failed call: the plain "couldn't reach" text when
 * the service never answered, the error's own text when it has one of ours,
 * else `fallback`.
 */
export function failureText(error: unknown, service?: string, fallback = 'That did not work. Try again.'): string {
  if (isUnreachable(error)) return unreachableText(service);
  if (error instanceof Error && error.name !== 'AbortError') return error.message.trim() || fallback;
  if (typeof error === 'string' && error.trim()) return error.trim();
  return fallback;
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** What a member reads when a service asks this app to slow down (429). */
export const slowDownText = (service = 'the service') => `${capitalised(service)} asks this app to slow down. Trying again in a moment.`;

export interface ReachOptions {
  /** How the member knows the service, for example "the sign-in service". */
  service?: string;
  /** Give up after this long without an answer. */
  timeoutMs?: number;
  /**
   * The caller reads the body and says itself whether the answer was good
   * (`hostWell`/`hostFailed`); otherwise any answer under 400 counts as good.
   */
  judgesBody?: boolean;
}

/**
 * `fetch`, but a call that gets no answer fails with an `UnreachableError`
 * whose message is plain words, and a host that never replies is given up on
 * after `timeoutMs`. The caller's own abort still fails as an AbortError.
 */
export async function reach(input: string | URL, init: RequestInit = {}, { service, timeoutMs, judgesBody }: ReachOptions = {}): Promise<Response> {
  const own = init.signal ?? undefined;
  const limit = new AbortController();
  const timer = timeoutMs ? setTimeout(() => limit.abort(), timeoutMs) : undefined;
  const onAbort = () => limit.abort(own?.reason);
  own?.addEventListener('abort', onAbort, { once: true });
  if (own?.aborted) limit.abort(own.reason);
  let sentAt: number | null = null;
  try {
    await hostTurn(input, limit.signal);
    sentAt = Date.now();
    const response = await fetch(input, { ...init, signal: limit.signal });
    if (failingStatus(response.status)) hostFailed(input, response.status === 429 ? retryAfterMs(response) : undefined, sentAt);
    else if (!judgesBody && response.status < 400) hostWell(input);
    // The caller's abort stays tied to the request: it must still end the body's read.
    return response;
  } catch (e) {
    own?.removeEventListener('abort', onAbort);
    if (own?.aborted) throw e;
    if (sentAt !== null) hostFailed(input, undefined, sentAt);
    throw new UnreachableError(service, limit.signal.aborted);
  } finally {
    clearTimeout(timer);
  }
}
