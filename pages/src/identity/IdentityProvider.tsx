import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { removeKey, writeJson } from '../edition/storage';
import { emptyIdentity, readStoredIdentity, type Identity } from './identity';

export interface SignInResult {
  userId: string;
  displayName: string;
  session: string;
  exp: number | null;
}

interface IdentityValue {
  identity: Identity;
  signIn(result: SignInResult): void;
  signOut(): void;
}

const IdentityContext = createContext<IdentityValue | null>(null);

function newLocalId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function IdentityProvider({ children }: { children: ReactNode }) {
  const [identity, setIdentity] = useState<Identity>(() => readStoredIdentity());
  const signedOut = useRef<string | undefined>(undefined);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    writeJson('vantle.identity.v1', identity);
    window.dispatchEvent(new CustomEvent('vantle:identity', { detail: { signedOut: signedOut.current } }));
    signedOut.current = undefined;
  }, [identity]);

  const signIn = useCallback((r: SignInResult) => {
    setIdentity((prev) => ({
      handle: r.displayName,
      localId: prev.localId ?? newLocalId(),
      did: prev.did,
      signedIn: true,
      userId: r.userId,
      session: r.session,
      sessionExp: r.exp,
    }));
  }, []);

  const signOut = useCallback(() => {
    removeKey('vantle.matrix.session.v1');
    setIdentity((prev) => {
      signedOut.current = prev.session;
      return emptyIdentity;
    });
  }, []);

  const value = useMemo(() => ({ identity, signIn, signOut }), [identity, signIn, signOut]);
  return <IdentityContext.Provider value={value}>{children}</IdentityContext.Provider>;
}

export function useIdentity(): IdentityValue {
  const value = useContext(IdentityContext);
  if (!value) throw new Error('useIdentity must be used within IdentityProvider');
  return value;
}
