// The open session as React state: opening, failed or open with its contacts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText, useCheckIns, useIdentity } from '../../../src/plugin-api';
import type { PrivateContact, PrivateMessage } from './program';
import { openSession, type OpenSession } from './session';

export type ProgramView =
  | { state: 'opening' }
  | { state: 'failed'; error: string }
  | ({ state: 'open'; error: string | null; retry(): Promise<void> } & OpenSession);

export function useProgram() {
  const { identity } = useIdentity();
  const me = useRef({ handle: identity.handle, did: identity.did });
  me.current = { handle: identity.handle, did: identity.did };
  const { grant } = useCheckIns();
  const [view, setView] = useState<ProgramView>({ state: 'opening' });
  const [round, setRound] = useState(0);
  const [, setLedgerTick] = useState(0);
  const listeners = useRef(new Set<(m: PrivateMessage[]) => void>());

  useEffect(() => {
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
      (e: unknown) => update(() => ({ state: 'failed', error: failureText(e) })),
    );
    return () => {
      gone = true;
      close?.();
    };
  }, [round]);

  // Check-ins turned on: finish what waited for them.
  const session = view.state === 'open' ? view : null;
  const keeper = session?.keeper ?? null;
  const retry = session?.retry ?? null;
  useEffect(() => {
    if (!keeper || !retry || !grant || !keeper.needsRetry()) return;
    retry().catch(
      (e: unknown) => setView((v) => (v.state === 'open' ? { ...v, error: failureText(e) } : v)),
    );
  }, [keeper, retry, grant]);

  const onMessages = useCallback((listener: (m: PrivateMessage[]) => void) => {
    listeners.current.add(listener);
    return () => void listeners.current.delete(listener);
  }, []);
  const retryOpen = useCallback(() => setRound((r) => r + 1), []);
  return { view, onMessages, retryOpen };
}
