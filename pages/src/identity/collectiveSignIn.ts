// How another collective on this computer left its sign-in, read from its own
// stored record. Its token stays in the secret store; the record's `signedIn`
// and `sessionExp` are what tell.
import { readCollectiveItem } from '../edition/collectives';
import { IDENTITY_KEY, nowSeconds, type Identity } from './identity';

export type CollectiveSignIn =
  | { state: 'signed-in'; handle: string }
  | { state: 'lapsed'; handle: string }
  | { state: 'signed-out' };

function storedRecord(collective: string): Partial<Identity> | null {
  try {
    const value: unknown = JSON.parse(readCollectiveItem(collective, IDENTITY_KEY) ?? 'null');
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Partial<Identity>) : null;
  } catch {
    // A record that can't be read counts as none.
    return null;
  }
}

export function collectiveSignIn(collective: string, now = nowSeconds()): CollectiveSignIn {
  const record = storedRecord(collective);
  if (!record) return { state: 'signed-out' };
  const handle = typeof record.handle === 'string' && record.handle ? record.handle : 'member';
  const expired = typeof record.sessionExp === 'number' && record.sessionExp < now;
  if (record.signedIn === true && !expired) return { state: 'signed-in', handle };
  if (typeof record.lapsedAs === 'string' && record.lapsedAs) return { state: 'lapsed', handle: record.lapsedAs };
  if (record.signedIn === true) return { state: 'lapsed', handle };
  return { state: 'signed-out' };
}
