// The open session as React state: opening, failed or open with its contacts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useCheckIns, useIdentity } from '../../../src/plugin-api';
import type { PrivateContact, PrivateMessage } from './program';
import { openSession, type OpenSession } from './session';

export type ProgramView =
  | { state: 'opening' }
  | { state: 'failed'; error: string }
  | ({ state: 'open'; error: string | null } & OpenSession);

export function useProgram(active: boolean) {
  const { identity } = useIdentity();
  const me = useRef({ handle: identity.handle, did: identity.did });
  me.current = { handle: identity.handle, did: identity.did };
  const { grant } = useCheckIns();
  const [view, setView] = useState<ProgramView>({ state: 'opening' });
  const [round, setRound] = useState(0);
  const [, setLedgerTick] = useState(0);
  const listeners = useRef(new Set<(m: PrivateMessage[]) => void>());

  useEffect(() => {
    if (!active) return;
    let gone = false;
    let close: (() => void) | null = null;
    setView({ state: 'opening' });
    const update = (change: (v: ProgramView) => ProgramView) => !gone && setView(change);
    openSession(
      () => me.current,
      {
        contacts: (contacts: PrivateContact[]) => update((v) => (v.state === 'open' ? { ...v, contacts } : v)),
        messages: (m) => listeners.current.forEach((l) => l(m)),
        failed: (error) => update((v) => (v.state === 'open' ? { ...v, error } : v)),
        // The program went away: open it again (the back end restarts it).
        closed: () => !gone && setRound((r) => r + 1),
      },
      () => gone,
    ).then(
      (session) => {
        if (gone) return session.close();
        close = session.close;
        session.keeper.onChange(() => !gone && setLedgerTick((t) => t + 1));
        setView({ state: 'open', error: null, ...session });
      },
      (e: unknown) => update(() => ({ state: 'failed', error: (e instanceof Error && e.message) || String(e) })),
    );
    return () => {
      gone = true;
      close?.();
    };
  }, [active, round]);

  // Check-ins turned on: finish what waited for them.
  const keeper = view.state === 'open' ? view.keeper : null;
  useEffect(() => {
    if (!keeper || !grant || !keeper.needsRetry()) return;
    keeper.retry().then(
      (contacts) => setView((v) => (v.state === 'open' ? { ...v, contacts } : v)),
      (e: unknown) => setView((v) => (v.state === 'open' ? { ...v, error: (e instanceof Error && e.message) || String(e) } : v)),
    );
  }, [keeper, grant]);

  const onMessages = useCallback((listener: (m: PrivateMessage[]) => void) => {
    listeners.current.add(listener);
    return () => void listeners.current.delete(listener);
  }, []);
  const retryOpen = useCallback(() => setRound((r) => r + 1), []);
  return { view, onMessages, retryOpen };
}
