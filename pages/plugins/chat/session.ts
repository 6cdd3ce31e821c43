// The member's Matrix login on this computer. Local storage keeps where and
// who (other screens read those); the access token is a secret and lives in
// the secret store. A token an older record still holds is moved there.
import { readJson, removeKey, userKeyStore, writeJson } from '../../src/plugin-api';

export const SESSION_KEY = 'vantle.matrix.session.v1';
export const DRAFTS_KEY = 'vantle.matrix.drafts.v1';
export const ALERTS_KEY = 'vantle.chat.alerts.v1';
/** The room chat opens in when none is asked for, as last found, with whose it is: read ahead on the next opening. */
export const FIRST_ROOM_KEY = 'vantle.matrix.first-room.v1';
/** "key.matrix.token" in the secret store (with the collective's prefix). */
export const TOKEN_SECRET = 'matrix.token';

export interface MatrixSession {
  baseUrl: string;
  accessToken: string;
  userId: string;
}

const text = (v: unknown) => (typeof v === 'string' && v ? v : null);

/** The stored session with its token, or null when none is complete. */
export async function readSession(): Promise<MatrixSession | null> {
  const stored = readJson(SESSION_KEY) as Record<string, unknown> | undefined;
  const baseUrl = text(stored?.baseUrl);
  const userId = text(stored?.userId);
  if (!baseUrl || !userId) return null;
  const stray = text(stored?.accessToken);
  if (stray) {
    await userKeyStore.set(TOKEN_SECRET, stray);
    writeJson(SESSION_KEY, { baseUrl, userId });
    return { baseUrl, userId, accessToken: stray };
  }
  const accessToken = await userKeyStore.get(TOKEN_SECRET);
  return accessToken ? { baseUrl, userId, accessToken } : null;
}

export async function saveSession(session: MatrixSession): Promise<void> {
  await userKeyStore.set(TOKEN_SECRET, session.accessToken);
  writeJson(SESSION_KEY, { baseUrl: session.baseUrl, userId: session.userId });
}

export async function forgetSession(): Promise<void> {
  removeKey(SESSION_KEY);
  removeKey(FIRST_ROOM_KEY);
  await userKeyStore.delete(TOKEN_SECRET).catch(() => {});
}

/** The room to read ahead for this Matrix user; one stored for anyone else is not theirs to read. */
export function readFirstRoom(userId: string): string | null {
  const stored = readJson(FIRST_ROOM_KEY) as Record<string, unknown> | undefined;
  return stored && typeof stored === 'object' && stored.userId === userId ? text(stored.roomId) : null;
}

export function writeFirstRoom(userId: string, roomId: string | null | undefined) {
  if (roomId) writeJson(FIRST_ROOM_KEY, { userId, roomId });
  else removeKey(FIRST_ROOM_KEY);
}

export function readDrafts(): Record<string, string> {
  const stored = readJson(DRAFTS_KEY);
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return {};
  return Object.fromEntries(Object.entries(stored).filter((e): e is [string, string] => typeof e[1] === 'string'));
}

export function writeDraft(drafts: Record<string, string>, roomId: string, value: string): Record<string, string> {
  const next = { ...drafts };
  if (value) next[roomId] = value;
  else delete next[roomId];
  writeJson(DRAFTS_KEY, next);
  return next;
}
