import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { removeKey } from '../edition/storage';
import { emptyIdentity, readStoredIdentity, SESSION_SECRET, writeIdentity, type Identity } from './identity';
import { userKeyStore } from './secrets';
import { checkSession, onSessionRejected, sessionEnded } from './session';
import type { SignInResult } from './signIn';

export type { SignInResult } from './signIn';

interface IdentityValue {
  identity: Identity;
  /** True while a stored sign-in waits for its token: the member shows as signed out until it is read. */
  restoring: boolean;
  signIn(result: SignInResult): Promise<void>;
  signOut(): void;
}

const IdentityContext = createContext<IdentityValue | null>(null);

function newLocalId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** What a session's end clears besides the identity itself. */
function endSession(session: string | undefined): void {
  sessionEnded(session);
  removeKey('vantle.matrix.session.v1');
  // Chat's room to read ahead belongs to this member too, whether or not chat was opened in this run.
  removeKey('vantle.matrix.first-room.v1');
  // The chat login's token goes with it ("key.matrix.token").
  void userKeyStore.delete('matrix.token').catch(() => {});
  void userKeyStore.delete(SESSION_SECRET).catch(() => {});
}

export function IdentityProvider({ children }: { children: ReactNode }) {
  const [start] = useState(() => readStoredIdentity());
  // A stored sign-in counts only once its token is read: a module acting on the session at
  // first render would otherwise find none.
  const [identity, setIdentity] = useState<Identity>(() => (start.identity.signedIn ? { ...start.identity, signedIn: false } : start.identity));
  const [restoring, setRestoring] = useState(start.identity.signedIn);
  // Set once the member signs in or out on this page: a token read after that is stale.
  const touched = useRef(false);
  // The identity as last changed, ahead of the render that shows it.
  const current = useRef(identity);
  const change = useCallback((next: Identity) => {
    current.current = next;
    setIdentity(next);
  }, []);
  const signedOut = useRef<string | undefined>(undefined);
  // Set when a change must stay in memory only (the token couldn't be read this time).
  const keepStored = useRef(false);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      // The record is written back only when start changed it: a lapse, or a token to move out.
      if (start.lapsed) void userKeyStore.delete(SESSION_SECRET).catch(() => {});
      if (start.lapsed || start.strayToken) writeIdentity(start.identity);
      return;
    }
    if (!keepStored.current) writeIdentity(identity);
    keepStored.current = false;
    window.dispatchEvent(new CustomEvent('vantle:identity', { detail: { signedOut: signedOut.current } }));
    signedOut.current = undefined;
  }, [identity, start]);

  const reject = useCallback((session: string) => {
    const now = current.current;
    if (!session || now.session !== session) return;
    setRestoring(false);
    endSession(session);
    signedOut.current = session;
    change({ ...emptyIdentity, localId: now.localId, lapsedAs: now.handle ?? undefined });
  }, [change]);

  // The token is read from the secret store once, then checked with the service.
  useEffect(() => {
    if (!start.identity.signedIn) return;
    let gone = false;
    (async () => {
      let session: string | null;
      try {
        if (start.strayToken) await userKeyStore.set(SESSION_SECRET, start.strayToken);
        session = start.strayToken ?? (await userKeyStore.get(SESSION_SECRET));
      } catch {
        // A store that won't open this time: signed out on this page, the record kept for the next.
        if (!gone) {
          keepStored.current = true;
          change(emptyIdentity);
          setRestoring(false);
        }
        return;
      }
      if (gone) return;
      setRestoring(false);
      if (!session) {
        change(emptyIdentity);
        return;
      }
      // Signed in now, with its token, unless the member signed in or out meanwhile.
      if (!touched.current) change({ ...start.identity, session });
      if ((await checkSession(session)) === 'rejected' && !gone) reject(session);
    })();
    return () => {
      gone = true;
    };
  }, [start, reject, change]);

  useEffect(() => onSessionRejected(reject), [reject]);

  const signIn = useCallback(
    async (r: SignInResult) => {
      const prev = current.current;
      touched.current = true;
      setRestoring(false);
      change({
        handle: r.displayName,
        localId: prev.localId ?? newLocalId(),
        did: prev.did,
        signedIn: true,
        userId: r.userId,
        session: r.session,
        sessionExp: r.exp,
      });
      await userKeyStore.set(SESSION_SECRET, r.session);
    },
    [change],
  );

  const signOut = useCallback(() => {
    const session = current.current.session;
    endSession(session);
    signedOut.current = session;
    touched.current = true;
    setRestoring(false);
    change(emptyIdentity);
  }, [change]);

  const value = useMemo(() => ({ identity, restoring, signIn, signOut }), [identity, restoring, signIn, signOut]);
  return <IdentityContext.Provider value={value}>{children}</IdentityContext.Provider>;
}

export function useIdentity(): IdentityValue {
  const value = useContext(IdentityContext);
  if (!value) throw new Error('useIdentity must be used within IdentityProvider');
  return value;
}
