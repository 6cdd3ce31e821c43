// Who the member is on this computer, as the sign-in left it. The session
// token itself is a secret: it lives in the secret store, and local storage
// keeps only what other screens read without it (signed in, handle, expiry).
import { readJson, writeJson } from '../edition/storage';
import { userKeyStore } from './secrets';

export interface Identity {
  handle: string | null;
  localId: string | null;
  did: string | null;
  signedIn: boolean;
  userId?: string;
  session?: string;
  sessionExp?: number | null;
  lapsedAs?: string;
}

export const emptyIdentity: Identity = { handle: null, localId: null, did: null, signedIn: false };

export const IDENTITY_KEY = 'vantle.identity.v1';
/** The secret that holds the session token ("key.identity.session"): it outlives app updates. */
export const SESSION_SECRET = 'identity.session';

export const nowSeconds = () => Date.now() / 1000;

export interface StoredIdentity {
  identity: Identity;
  /** A token an older record kept in local storage: moved to the secret store at start. */
  strayToken?: string;
  /** The stored session ran out just now. */
  lapsed?: boolean;
}

/** The stored identity at page start, without its token: a lapsed session signs the member out. */
export function readStoredIdentity(now = nowSeconds()): StoredIdentity {
  const stored = readJson(IDENTITY_KEY);
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return { identity: emptyIdentity };
  const { session, ...record } = stored as Identity;
  const strayToken = typeof session === 'string' && session ? session : undefined;
  if ((record.signedIn || strayToken) && typeof record.sessionExp === 'number' && record.sessionExp < now) {
    return { identity: { ...emptyIdentity, lapsedAs: record.handle ?? undefined }, lapsed: true };
  }
  return { identity: record, strayToken };
}

/** Writes the record whole, never with its token. */
export function writeIdentity(identity: Identity): void {
  const { session: _token, ...record } = identity;
  writeJson(IDENTITY_KEY, record);
}

/** The member's session when one is stored and has not expired, else null. */
export async function storedSession(now = nowSeconds()): Promise<string | null> {
  const { identity } = readStoredIdentity(now);
  if (!identity.signedIn) return null;
  try {
    return await userKeyStore.get(SESSION_SECRET);
  } catch {
    return null;
  }
}
