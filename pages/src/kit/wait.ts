// Every wait on something outside ends: a hook that tells when a wait has gone
// on too long, a time limit for a promise, and the wait of an outside page in
// a frame (whose load event never comes when its host is down).
import { useCallback, useEffect, useState } from 'react';
import { BrokeOffError, brokeOffText, readBounded, TooBigError, tooBigText } from '../services/bounded';
import { unreachableText } from '../services/failure';
import { elsewhereText, unreadableText } from '../services/service';
import { failingStatus, hostFailed, hostTurn, hostWell } from '../services/pace';

/** True once `waiting` has held for `limitMs` without a break (a new `key` starts over). */
export function useOverdue(waiting: boolean, limitMs: number, key: unknown = null): boolean {
  const [overdue, setOverdue] = useState(false);
  useEffect(() => {
    setOverdue(false);
    if (!waiting) return;
    const timer = setTimeout(() => setOverdue(true), limitMs);
    return () => clearTimeout(timer);
  }, [waiting, limitMs, key]);
  return waiting && overdue;
}

/**
 * How long any wait on something outside may go unexplained: past this the
 * panel says in a sentence what it is waiting for and that it is still trying,
 * well inside the ten seconds a member should ever wait in silence.
 */
export const SLOW_NOTICE_MS = 8_000;

/** True once `waiting` has held long enough that the panel must say it is still trying. */
export function useSlowNotice(waiting: boolean, key: unknown = null): boolean {
  return useOverdue(waiting, SLOW_NOTICE_MS, key);
}

/** `work`, or a failure with `message` once `limitMs` has passed without an answer. */
export function withinTime<T>(work: Promise<T>, limitMs: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), limitMs);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/** How long an outside page may take to load before the panel gives up in place. */
export const FRAME_WAIT_MS = 30_000;

/**
 * What asking a frame's host found: its page may show, it can't be reached,
 * it answers an error, its page is more than a frame here takes, it broke
 * off its page part way, what it sent is no page (JSON, a file), or it sends
 * the frame round redirects without end. `dropped`: the host held the request
 * and then let it go (a restart), so the frame's own load went with it.
 */
export type HostCheck =
  | { kind: 'ok'; dropped?: true }
  | { kind: 'down' }
  | { kind: 'error'; status: number }
  | { kind: 'silent' }
  | { kind: 'too-big' }
  | { kind: 'broke-off' }
  | { kind: 'unreadable' }
  | { kind: 'redirects' };

/** The kinds of answer whose page is never shown: the frame is dropped and the failure told. */
const REFUSED: ReadonlySet<HostCheck['kind']> = new Set(['error', 'too-big', 'broke-off', 'unreadable', 'redirects']);

/**
 * A request the host held this long before it failed was let go by the host,
 * not refused at once as a page another origin may not read is.
 */
const HELD_MS = 5_000;

// A page the frame can show; an answer without a type is left to the engine to sniff.
const isPageType = (type: string | null) => !type || /^(text\/html|application\/xhtml\+xml)\s*(;|$)/i.test(type.trim());

/**
 * The most of a frame's own page (its HTML, not what it loads) the check reads:
 * a page past it is not shown, so a host sending without end never fills the window.
 */
export const FRAME_PAGE_LIMIT = 4 * 1024 * 1024;

/**
 * Asks a frame's host for its page before the frame is shown. A host that
 * allows the pages to read its answers gives its status and its page, read up
 * to a limit, so an error page (a proxy's "503"), a page without end and a page
 * broken off part way are caught; one that doesn't is asked again without
 * reading, which still tells a host that answers from one that can't be
 * reached. "silent": nothing answered within `limitMs`. A failing host is
 * asked again only after a wait, as every service is.
 */
export async function checkFrameHost(address: string, signal: AbortSignal, limitMs = FRAME_WAIT_MS): Promise<HostCheck> {
  const limit = new AbortController();
  let late = false;
  const timer = setTimeout(() => {
    late = true;
    limit.abort();
  }, limitMs);
  const onAbort = () => limit.abort();
  signal.addEventListener('abort', onAbort, { once: true });
  const ask = (mode: RequestMode, redirect: RequestRedirect = 'follow') =>
    fetch(address, { mode, credentials: 'omit', cache: 'no-store', redirect, signal: limit.signal });
  const found = (check: HostCheck): HostCheck => {
    if (check.kind === 'ok' || (check.kind === 'error' && !failingStatus(check.status))) hostWell(address);
    else hostFailed(address);
    return check;
  };
  try {
    await hostTurn(address, limit.signal);
    const asked = Date.now();
    try {
      const response = await ask('cors');
      if (response.status >= 400) {
        void response.body?.cancel().catch(() => {});
        return found({ kind: 'error', status: response.status });
      }
      try {
        // Read first: an answer without end is told as too much, whatever it says it is.
        await readBounded(response, { limit: FRAME_PAGE_LIMIT, stop: limit, signal });
        return found(isPageType(response.headers.get('Content-Type')) ? { kind: 'ok' } : { kind: 'unreadable' });
      } catch (e) {
        if (e instanceof TooBigError) return found({ kind: 'too-big' });
        if (e instanceof BrokeOffError) return found({ kind: 'broke-off' });
        throw e;
      }
    } catch (e) {
      if (signal.aborted) throw e;
      if (late) return found({ kind: 'silent' });
    }
    const held = Date.now() - asked >= HELD_MS;
    // A redirect the engine gave up following (a loop) fails like an answer we may not read: told apart unfollowed.
    try {
      const unfollowed = await ask('cors', 'manual');
      void unfollowed.body?.cancel().catch(() => {});
      if (unfollowed.type === 'opaqueredirect') return found({ kind: 'redirects' });
      if (unfollowed.status >= 400) return found({ kind: 'error', status: unfollowed.status });
      // It answers now: the first ask was cut, not refused.
      return found(held ? { kind: 'ok', dropped: true } : { kind: 'ok' });
    } catch (e) {
      if (signal.aborted) throw e;
      if (late) return found({ kind: 'silent' });
    }
    // The host's answer is not ours to read: whether it answers at all is. Its page is left where it is.
    try {
      await ask('no-cors');
      limit.abort();
      return found(held ? { kind: 'ok', dropped: true } : { kind: 'ok' });
    } catch (e) {
      if (signal.aborted) throw e;
      return found(late ? { kind: 'silent' } : { kind: 'down' });
    }
  } catch (e) {
    if (signal.aborted) throw e;
    return found({ kind: 'silent' });
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', onAbort);
  }
}

// A service named in lower case ("the call room") still starts its sentence with a capital.
const leading = (service: string) => service.charAt(0).toUpperCase() + service.slice(1);

/** What a member reads when a frame's host answered with an error page of its own. */
export const hostErrorText = (service: string, status: number) =>
  `${leading(service)} isn't working as it should just now (it answered ${status}). Try again in a moment.`;

/** What a member reads while a frame's page is slow to come. */
export const frameSlowText = (service: string) => `${leading(service)} is slow to answer. Still trying…`;

export interface FrameWait {
  /** The page has loaded and its host answered well: show the frame. */
  loaded: boolean;
  /** Its host answered an error, too much or broke off: drop the frame, so what it was loading is let go. */
  refused: boolean;
  /**
   * Its host answered well, with a page of a size the check reads whole: a
   * frame may load the page now. A frame that waits for this never takes in
   * a page without end.
   */
  checked: boolean;
  /** A plain sentence once the page can't be reached, answered an error or never finished loading. */
  failure: string | null;
  /** A sentence once the wait has gone on long enough to say it is still trying. */
  slow: string | null;
  /** Changes on "Try again": key the frame with it so a new one loads. */
  attempt: number;
  onLoad(): void;
  retry(): void;
}

/**
 * The wait for an outside page in a frame. Its host is asked directly as well,
 * so a host that is down is told at once instead of after the limit, and a
 * host that answers an error page never has that page shown; a page that loads
 * late still shows.
 */
export function useFrameWait(address: string, service: string, view: unknown = null): FrameWait {
  const [loaded, setLoaded] = useState(false);
  const [host, setHost] = useState<HostCheck | null>(null);
  const [attempt, setAttempt] = useState(0);
  const key = `${attempt} ${String(view)}`;
  // A page that loads is shown once its host has been asked, unless the host
  // answered an error: then what loaded is its error page.
  const refused = !!host && REFUSED.has(host.kind);
  const shown = loaded && host !== null && !refused;
  const waiting = !!address && !shown;
  const checked = host?.kind === 'ok';
  // Once its host is known to answer, the page has its full time to load (a frame may wait for the check to begin).
  const overdue = useOverdue(waiting, FRAME_WAIT_MS, `${key} ${checked}`);
  const slow = useSlowNotice(waiting, key);

  useEffect(() => {
    setLoaded(false);
    setHost(null);
    if (!address) return;
    const stop = new AbortController();
    checkFrameHost(address, stop.signal).then(
      (found) => {
        if (stop.signal.aborted) return;
        // The host is back after dropping what it held: what the frame was loading went with it, so it loads afresh.
        if (found.kind === 'ok' && found.dropped) setAttempt((n) => n + 1);
        else setHost(found);
      },
      () => {},
    );
    return () => stop.abort();
  }, [address, service, view, attempt]);

  const onLoad = useCallback(() => setLoaded(true), []);
  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  let failure: string | null = null;
  if (!shown) {
    if (host?.kind === 'error') failure = hostErrorText(service, host.status);
    else if (host?.kind === 'too-big') failure = tooBigText(service);
    else if (host?.kind === 'broke-off') failure = brokeOffText(service);
    else if (host?.kind === 'unreadable') failure = unreadableText(service);
    else if (host?.kind === 'redirects') failure = elsewhereText(service);
    else if (loaded) failure = null;
    else if (host?.kind === 'down') failure = unreachableText(service);
    else if (overdue || host?.kind === 'silent') failure = `${leading(service)} is taking too long to load. Try again in a moment.`;
  }
  return { loaded: shown, refused, checked, failure, slow: waiting && slow && !failure ? frameSlowText(service) : null, attempt, onLoad, retry };
}
