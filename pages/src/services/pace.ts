// A host that failed (no answer, an error status, a "slow down", an answer
// that can't be read) is asked again only after a wait that grows with each
// failure up to a cap, whatever code asks: a "Try again", a poll or a loop.
// While a host is failing its requests go one at a time, so it is asked at
// most once a second however many panels want it. One good answer ends it.

/** The first wait after a failure. */
export const PACE_FIRST_MS = 1_000;
/** The longest wait: short enough that a host that is well again is soon seen to be. */
export const PACE_CAP_MS = 4_000;
/** The longest a host's own "retry after" is honoured. */
const RETRY_AFTER_CAP_MS = 60_000;

interface HostState {
  failures: number;
  /** When the last failure was counted: requests sent before it fail as one with it. */
  failedAt: number;
  /** No request to the host before this time. */
  nextAt: number;
}

const hosts = new Map<string, HostState>();

/** The host part of an address ("scheme://host:port"), which failures are counted by. */
export function hostOf(address: string | URL): string {
  try {
    return new URL(String(address), globalThis.location?.href).origin;
  } catch {
    return String(address);
  }
}

const gapAfter = (failures: number) => Math.min(PACE_FIRST_MS * 2 ** Math.max(0, failures - 1), PACE_CAP_MS);

function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason ?? new DOMException('Aborted', 'AbortError'));
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal?.reason ?? new DOMException('Aborted', 'AbortError'));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/**
 * Waits until `address`'s host may be asked again: at once for a host that is
 * well; after its wait for a failing one, taking the turn so that a second
 * caller waits a further gap.
 */
export async function hostTurn(address: string | URL, signal?: AbortSignal): Promise<void> {
  const key = hostOf(address);
  for (;;) {
    const state = hosts.get(key);
    if (!state) return;
    const wait = state.nextAt - Date.now();
    if (wait <= 0) {
      state.nextAt = Date.now() + gapAfter(state.failures);
      return;
    }
    await sleep(wait, signal);
  }
}

/**
 * Counts a failure of `address`'s host; `retryAfterMs` is the host's own wait,
 * when it gave one. A request sent before the last failure was counted (several
 * at once, before the host was known to fail) doesn't make the wait grow again.
 */
export function hostFailed(address: string | URL, retryAfterMs?: number, sentAt = Date.now()): void {
  const key = hostOf(address);
  const state = hosts.get(key) ?? { failures: 0, failedAt: -Infinity, nextAt: 0 };
  if (sentAt > state.failedAt || state.failures === 0) state.failures += 1;
  state.failedAt = Date.now();
  const own = retryAfterMs && retryAfterMs > 0 ? Math.min(retryAfterMs, RETRY_AFTER_CAP_MS) : 0;
  state.nextAt = Date.now() + Math.max(gapAfter(state.failures), own);
  hosts.set(key, state);
}

/** A good answer from `address`'s host: it is asked freely again. */
export function hostWell(address: string | URL): void {
  hosts.delete(hostOf(address));
}

/** The wait a "Retry-After" header asks for (seconds or a date), if any. */
export function retryAfterMs(response: Response): number | undefined {
  const text = response.headers.get('Retry-After')?.trim();
  if (!text) return undefined;
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const at = Date.parse(text);
  return Number.isFinite(at) ? Math.max(0, at - Date.now()) : undefined;
}

/** True for a status that says the host is failing (rather than refusing this one request). */
export const failingStatus = (status: number) => status === 408 || status === 429 || status >= 500;

/** Forgets every host's failures (tests start clean). */
export function resetHostPace(): void {
  hosts.clear();
}
