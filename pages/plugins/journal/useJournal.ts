import { useCallback, useEffect, useRef, useState } from 'react';
import { useSlowNotice } from '../../src/plugin-api';
import { keepJournal, keptJournal, readJournal } from './feedReader';
import type { FeedCause } from './feedFetch';
import type { JournalPost } from './posts';

export interface Journal {
  /** The posts shown: the fresh feed, else the copy kept from the last read; null before either. */
  posts: JournalPost[] | null;
  reading: boolean;
  /** True once a read has gone on long enough that the panel must say it is still trying. */
  slow: boolean;
  /** Why the last read failed, in plain words; null unless it failed. */
  failure: string | null;
  /** What kind of failure that was, for the headline. */
  cause: FeedCause | null;
  /** True when the feed just read was too big to keep for offline reading. */
  unkept: boolean;
  refresh(): void;
}

/** The journal's feed: the kept copy at once, then a fresh read at open and at every refresh. */
export function useJournal(): Journal {
  const [posts, setPosts] = useState<JournalPost[] | null>(null);
  const [reading, setReading] = useState(true);
  const [failure, setFailure] = useState<string | null>(null);
  const [cause, setCause] = useState<FeedCause | null>(null);
  const [unkept, setUnkept] = useState(false);
  const [attempt, setAttempt] = useState(0);
  // Set once a fresh feed is shown, so a kept copy read late never replaces it.
  const fresh = useRef(false);

  useEffect(() => {
    let live = true;
    void keptJournal().then((kept) => {
      if (live && !fresh.current && kept?.kind === 'posts') setPosts(kept.posts);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const stop = new AbortController();
    setReading(true);
    setFailure(null);
    setCause(null);
    readJournal(stop.signal).then(
      (read) => {
        if (read.kind === 'failed') {
          setFailure(read.why);
          setCause(read.cause);
        }
        if (read.kind === 'posts') {
          fresh.current = true;
          setPosts(read.posts);
          setUnkept(!keepJournal(read.keep));
        }
        setReading(false);
      },
      () => {
        /* stopped: a newer read or the panel closing took over */
      },
    );
    return () => stop.abort();
  }, [attempt]);

  const slow = useSlowNotice(reading, attempt);
  const refresh = useCallback(() => setAttempt((n) => n + 1), []);
  return { posts, reading, slow, failure, cause, unkept, refresh };
}
