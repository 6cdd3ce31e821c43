// Fetching the journal's feed, reading it off the window's thread, and the
// copy kept for offline reading. Every wait here ends: a host that sends
// nothing for a while, or takes too long in all, is given up on.
import { readText, removeKey, writeText } from '../../src/plugin-api';
import { JOURNAL_KEY, journalAddress } from './feed';
import { readFeedText, type FeedRead } from './posts';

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

/** A read that failed; its message says why in plain words (shown behind "Details"). */
export class FeedFailure extends Error {
  constructor(why: string) {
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
export async function downloadFeed(signal: AbortSignal): Promise<Uint8Array> {
  const limit = new AbortController();
  const give = (why: string) => () => limit.abort(new FeedFailure(why));
  const overall = setTimeout(give('The journal was still sending after three minutes.'), JOURNAL_MOST_MS);
  let quiet = setTimeout(give('The journal gave no answer for 30 seconds.'), JOURNAL_QUIET_MS);
  const heard = () => {
    clearTimeout(quiet);
    quiet = setTimeout(give('The journal stopped sending for 30 seconds.'), JOURNAL_QUIET_MS);
  };
  const callerAborted = () => limit.abort(signal.reason);
  signal.addEventListener('abort', callerAborted, { once: true });
  if (signal.aborted) callerAborted();
  try {
    const response = await unlessAborted(
      fetch(`${journalAddress}?format=json`, { headers: { Accept: 'application/json' }, signal: limit.signal }).catch(() => {
        throw new FeedFailure("The journal's host couldn't be reached.");
      }),
      limit.signal,
    );
    if (!response.ok) throw new FeedFailure(`The journal answered ${response.status}.`);
    heard();
    const reader = response.body?.getReader();
    if (!reader) return new Uint8Array(await unlessAborted(response.arrayBuffer(), limit.signal));
    const parts: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const { done, value } = await unlessAborted(reader.read(), limit.signal).catch((e) => {
        void reader.cancel().catch(() => {});
        throw e instanceof FeedFailure || signal.aborted ? e : new FeedFailure("The journal's answer was cut off.");
      });
      if (done) break;
      size += value.length;
      if (size > FEED_MOST_BYTES) {
        void reader.cancel().catch(() => {});
        throw new FeedFailure('The journal sent more than this app reads.');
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

const decoded = (feed: ArrayBuffer | string) => (typeof feed === 'string' ? feed : new TextDecoder().decode(feed));

/** Reads a feed, in a worker where the page has them: the window's thread stays free. */
export function readFeed(feed: ArrayBuffer | string): Promise<FeedRead> {
  const here = () => readFeedText(decoded(feed));
  if (typeof Worker === 'undefined') return Promise.resolve(here());
  return new Promise((resolve) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL('./feedWorker.ts', import.meta.url), { type: 'module' });
    } catch {
      return resolve(here());
    }
    worker.onmessage = (event: MessageEvent<FeedRead>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = () => {
      worker.terminate();
      resolve(here());
    };
    worker.postMessage(feed);
  });
}

/**
 * Keeps a feed for offline reading; answers false when it is too big to keep
 * (the older copy is dropped then, as it is no longer the last one read).
 */
export function keepFeed(bytes: Uint8Array): boolean {
  // No character takes more than three bytes, so a feed of more bytes than
  // that is too big before it is decoded.
  if (bytes.length <= KEEP_MOST_CHARS * 3) {
    const text = new TextDecoder().decode(bytes);
    if (text.length <= KEEP_MOST_CHARS && writeText(JOURNAL_KEY, text)) return true;
  }
  removeKey(JOURNAL_KEY);
  return false;
}

/** The feed kept from the last read, read in a worker; null when none is kept. */
export async function keptFeed(): Promise<FeedRead | null> {
  const text = readText(JOURNAL_KEY);
  return text === null ? null : readFeed(text);
}
