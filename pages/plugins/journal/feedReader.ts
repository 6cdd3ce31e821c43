// The journal's feed as the panel reads it: fetched and read in a worker where
// the page has them, so the window's thread only ever receives the posts, and
// the copy kept for offline reading.
import { failingStatus, hostFailed, hostTurn, hostWell, readText, removeKey, writeText } from '../../src/plugin-api';
import { JOURNAL_KEY, journalAddress } from './feed';
import { fetchFeed, type FeedJob, type FeedOutcome } from './feedFetch';
import { readFeedText, type FeedRead } from './posts';

/** Runs `job` in the feed's worker, or `here` where there is no worker; rejects with `signal`'s abort. */
function inWorker<T>(job: FeedJob, here: () => Promise<T>, signal?: AbortSignal): Promise<T> {
  if (typeof Worker === 'undefined') return here();
  return new Promise<T>((resolve, reject) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL('./feedWorker.ts', import.meta.url), { type: 'module' });
    } catch {
      return void here().then(resolve, reject);
    }
    const stop = () => {
      end();
      reject(signal!.reason);
    };
    const end = () => {
      worker.terminate();
      signal?.removeEventListener('abort', stop);
    };
    if (signal?.aborted) return stop();
    signal?.addEventListener('abort', stop, { once: true });
    worker.onmessage = (event: MessageEvent<T>) => {
      end();
      resolve(event.data);
    };
    worker.onerror = () => {
      end();
      here().then(resolve, reject);
    };
    worker.postMessage(job);
  });
}

const FEED_URL = `${journalAddress}?format=json`;

/**
 * A fresh read of the feed; rejects only with `signal`'s abort. The journal's
 * host is paced here, in the window, as the worker lives for one read only.
 */
export async function readJournal(signal: AbortSignal): Promise<FeedOutcome> {
  await hostTurn(FEED_URL, signal);
  const sentAt = Date.now();
  const read = await inWorker<FeedOutcome>({ url: FEED_URL }, () => fetchFeed(FEED_URL, signal), signal);
  // A feed this app can't read is the host's failure too; an error status it answers on purpose (a 404) is not.
  if (read.kind === 'failed' && (read.status === undefined || failingStatus(read.status))) hostFailed(FEED_URL, undefined, sentAt);
  else hostWell(FEED_URL);
  return read;
}

/** The feed kept from the last read; null when none is kept. */
export async function keptJournal(): Promise<FeedRead | null> {
  const text = readText(JOURNAL_KEY);
  return text === null ? null : inWorker({ text }, async () => readFeedText(text));
}

/**
 * Keeps a feed's text for offline reading; answers false when there is none
 * to keep (too big) or storage refused it. The older copy is dropped then, as
 * it is no longer the last one read.
 */
export function keepJournal(text: string | null): boolean {
  if (text !== null && writeText(JOURNAL_KEY, text)) return true;
  removeKey(JOURNAL_KEY);
  return false;
}
