// Every wait on something outside ends: a hook that tells when a wait has gone
// on too long, a time limit for a promise, and the wait of an outside page in
// a frame (whose load event never comes when its host is down).
import { useCallback, useEffect, useState } from 'react';
import { isUnreachable, reach, unreachableText } from '../services/failure';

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

export interface FrameWait {
  loaded: boolean;
  /** A plain sentence once the page can't be reached or never finished loading. */
  failure: string | null;
  /** Changes on "Try again": key the frame with it so a new one loads. */
  attempt: number;
  onLoad(): void;
  retry(): void;
}

/**
 * The wait for an outside page in a frame. Its host is asked directly as well,
 * so a host that is down is told at once instead of after the limit; a page
 * that loads late still shows.
 */
export function useFrameWait(address: string, service: string, view: unknown = null): FrameWait {
  const [loaded, setLoaded] = useState(false);
  const [down, setDown] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const overdue = useOverdue(!!address && !loaded, FRAME_WAIT_MS, `${attempt} ${String(view)}`);

  useEffect(() => {
    setLoaded(false);
    setDown(false);
    if (!address) return;
    const stop = new AbortController();
    reach(address, { mode: 'no-cors', cache: 'no-store', signal: stop.signal }, { service, timeoutMs: FRAME_WAIT_MS }).then(
      () => {},
      (e) => !stop.signal.aborted && isUnreachable(e) && setDown(true),
    );
    return () => stop.abort();
  }, [address, service, view, attempt]);

  const onLoad = useCallback(() => setLoaded(true), []);
  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  const failure = loaded ? null : down ? unreachableText(service) : overdue ? `${service} is taking too long to load. Try again in a moment.` : null;
  return { loaded, failure, attempt, onLoad, retry };
}
