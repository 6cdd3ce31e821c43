// Fetching the journal's feed and reading it: what the feed's worker runs, off
// the window's thread (a long feed takes longer to fetch, parse and measure
// than the window may ever stop for). Every wait here ends: a host that sends
// nothing for a while, or takes too long in all, is given up on.
import { readFeedText, type FeedRead, type JournalPost } from './posts';

/** Silence from the journal's host (no answer, no new bytes) for this long fails the read. */
export const JOURNAL_QUIET_MS = 30_000;
/** A read that is still going after this long fails, however much arrives. */
export const JOURNAL_MOST_MS = 180_000;
/** More than this is no journal this app reads. */
export const FEED_MOST_BYTES = 64 * 1024 * 1024;
/**
 * The largest feed kept for offline reading, in characters: the page's whole
 * storage holds a few megabytes, and notes and settings need their share.
 */
export const KEEP_MOST_CHARS = 1_000_000;

/**
 * Why a read of the feed failed, for the panel's headline: the host couldn't
 * be reached, answered an error, asked to slow down, was too slow, broke off
 * its answer, sent more than this app reads, sent something it can't read, or
 * sent the app round redirects without end.
 */
export type FeedCause = 'unreached' | 'error' | 'slow-down' | 'slow' | 'broke-off' | 'too-big' | 'unreadable' | 'elsewhere';

/** A read that failed; its message says why in plain words (shown behind "Details"). */
class FeedFailure extends Error {
  constructor(
    why: string,
    readonly cause: FeedCause,
    readonly status?: number,
  ) {
    super(why);
    this.name = 'FeedFailure';
  }
}

/** Rejects once `signal` aborts, whatever `work` is doing. */
function unlessAborted<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(signal.reason);
    if (signal.aborted) return stop();
    signal.addEventListener('abort', stop, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}

/** The feed's bytes as sent; fails with a `FeedFailure`, or with the caller's abort. */
async function downloadFeed(url: string, signal: AbortSignal): Promise<Uint8Array> {
  const limit = new AbortController();
  const give = (why: string) => () => limit.abort(new FeedFailure(why, 'slow'));
  const overall = setTimeout(give('The journal was still sending after three minutes.'), JOURNAL_MOST_MS);
  let quiet = setTimeout(give('The journal gave no answer for 30 seconds.'), JOURNAL_QUIET_MS);
  const heard = () => {
    clearTimeout(quiet);
    quiet = setTimeout(give('The journal stopped sending for 30 seconds.'), JOURNAL_QUIET_MS);
  };
  const tooBig = () => {
    limit.abort();
    return new FeedFailure('The journal sent more than this app reads.', 'too-big');
  };
  const callerAborted = () => limit.abort(signal.reason);
  signal.addEventListener('abort', callerAborted, { once: true });
  if (signal.aborted) callerAborted();
  try {
    const response = await unlessAborted(
      fetch(url, { headers: { Accept: 'application/json' }, signal: limit.signal }).catch(async () => {
        // Redirects the engine gave up following (a loop) fail like no answer: asked once unfollowed, they show.
        const unfollowed = await fetch(url, { headers: { Accept: 'application/json' }, redirect: 'manual', signal: limit.signal }).catch(() => null);
        if (unfollowed?.type === 'opaqueredirect') throw new FeedFailure('The journal sent this app round redirects without end.', 'elsewhere');
        throw new FeedFailure("The journal's host couldn't be reached.", 'unreached');
      }),
      limit.signal,
    );
    if (response.status === 429) throw new FeedFailure('The journal answered 429.', 'slow-down', 429);
    if (!response.ok) throw new FeedFailure(`The journal answered ${response.status}.`, 'error', response.status);
    const declared = Number(response.headers.get('Content-Length') ?? NaN);
    if (declared > FEED_MOST_BYTES) throw tooBig();
    heard();
    const reader = response.body?.getReader();
    if (!reader) return new Uint8Array(await unlessAborted(response.arrayBuffer(), limit.signal));
    const parts: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const { done, value } = await unlessAborted(reader.read(), limit.signal).catch((e) => {
        void reader.cancel().catch(() => {});
        throw e instanceof FeedFailure || signal.aborted ? e : new FeedFailure("The journal's answer was cut off.", 'broke-off');
      });
      if (done) break;
      size += value.length;
      if (size > FEED_MOST_BYTES) {
        parts.length = 0;
        void reader.cancel().catch(() => {});
        throw tooBig();
      }
      parts.push(value);
      heard();
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  } finally {
    clearTimeout(overall);
    clearTimeout(quiet);
    signal.removeEventListener('abort', callerAborted);
  }
}

/** What the feed's worker is asked: to fetch the feed at `url` and read it, or to read a kept copy. */
export type FeedJob = { url: string } | { text: string };

/** What a read of the feed came to; `keep` is the feed's text when it is small enough to keep. */
export type FeedOutcome = { kind: 'posts'; posts: JournalPost[]; keep: string | null } | { kind: 'failed'; why: string; cause: FeedCause; status?: number };

/** Fetches the feed at `url` and reads it; rejects only with the caller's abort. */
export async function fetchFeed(url: string, signal: AbortSignal): Promise<FeedOutcome> {
  let bytes: Uint8Array;
  try {
    bytes = await downloadFeed(url, signal);
  } catch (error) {
    if (signal.aborted) throw error;
    return error instanceof FeedFailure
      ? { kind: 'failed', why: error.message, cause: error.cause, status: error.status }
      : { kind: 'failed', why: "The journal's answer couldn't be read.", cause: 'unreadable' };
  }
  const text = new TextDecoder().decode(bytes);
  const read: FeedRead = readFeedText(text);
  if (read.kind === 'unreadable') return { kind: 'failed', why: "The journal's answer isn't a feed this app can read.", cause: 'unreadable' };
  // JSON without a list of posts is no feed: told, never taken for an empty journal.
  if (read.kind === 'no-posts') return { kind: 'failed', why: "The journal's answer has no list of pieces.", cause: 'unreadable' };
  return { kind: 'posts', posts: read.posts, keep: text.length <= KEEP_MOST_CHARS ? text : null };
}
