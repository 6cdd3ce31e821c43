// Repeating reads of a back end or a service. The next read is timed from the
// end of the last one, so a slow answer never has a second call stacked on it.
import { useEffect, useRef } from 'react';

export interface Poll {
  /** Reads again now (or right after a read under way), then keeps the rhythm. */
  now(): void;
  stop(): void;
}

export function startPoll(read: () => Promise<unknown> | unknown, intervalMs: number): Poll {
  let stopped = false;
  let running = false;
  let again = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const run = async () => {
    if (stopped) return;
    if (running) {
      again = true;
      return;
    }
    clearTimeout(timer);
    running = true;
    try {
      await read();
    } catch {
      /* the read shows its own failure; the rhythm goes on */
    }
    running = false;
    if (stopped) return;
    if (again) {
      again = false;
      void run();
      return;
    }
    timer = setTimeout(() => void run(), intervalMs);
  };

  void run();
  return {
    now: () => void run(),
    stop() {
      stopped = true;
      clearTimeout(timer);
    },
  };
}

/**
 * Polls while `active` (and while the component is shown), with the latest
 * `read` each time. Answers a function that reads again at once.
 */
export function usePoll(read: () => Promise<unknown> | unknown, intervalMs: number, active = true, key: unknown = null): () => void {
  const latest = useRef(read);
  latest.current = read;
  const poll = useRef<Poll | null>(null);
  useEffect(() => {
    if (!active) return;
    const p = startPoll(() => latest.current(), intervalMs);
    poll.current = p;
    return () => {
      p.stop();
      if (poll.current === p) poll.current = null;
    };
  }, [active, intervalMs, key]);
  const now = useRef(() => poll.current?.now());
  return now.current;
}
