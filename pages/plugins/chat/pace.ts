// The pace of the library's sync requests once the first sync is in. Asked
// again at once after each answer, a homeserver answers a room that keeps
// talking once per message: one answer, one pass of the library and one
// repaint of the message list for each. Asked at most every `syncPace.ms`,
// the messages that came meanwhile arrive in one answer and are drawn once.
// A message after a quiet spell still shows at once: the question asked then
// is already waiting at the homeserver.

export const syncPace = { ms: 400 };

/** Resolves once `ms` have passed, or rejects as soon as the request is stopped. */
export function waitUnlessStopped(ms: number, signal: AbortSignal | null | undefined): Promise<void> {
  return new Promise((resolve, reject) => {
    const stopped = () => {
      clearTimeout(timer);
      reject(signal!.reason ?? new DOMException('The request was stopped.', 'AbortError'));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', stopped);
      resolve();
    }, ms);
    if (signal?.aborted) return stopped();
    signal?.addEventListener('abort', stopped, { once: true });
  });
}

const isSteadySync = (url: URL) => url.pathname.endsWith('/sync') && url.searchParams.has('since');

/** `send`, with each sync request after the first sync going out no sooner than `syncPace.ms` after the one before. */
export function pacedSyncs(send: typeof fetch): typeof fetch {
  let askedAt = -Infinity;
  return async (input, init) => {
    if (isSteadySync(new URL(input instanceof Request ? input.url : String(input), location.href))) {
      const wait = askedAt + syncPace.ms - performance.now();
      if (wait > 0) await waitUnlessStopped(wait, init?.signal);
      askedAt = performance.now();
    }
    return send(input, init);
  };
}
