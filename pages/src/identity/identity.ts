// Who the member is on this computer, as the sign-in left it.
import { readJson } from '../edition/storage';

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

/** The stored identity at page start: a lapsed session signs the member out. */
export function readStoredIdentity(nowSeconds = Date.now() / 1000): Identity {
  const stored = readJson('vantle.identity.v1');
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return emptyIdentity;
  const record = stored as Identity;
  if (record.session && typeof record.sessionExp === 'number' && record.sessionExp < nowSeconds) {
    return { ...emptyIdentity, lapsedAs: record.handle ?? undefined };
  }
  if (record.signedIn && !record.session) return emptyIdentity;
  return record;
}
