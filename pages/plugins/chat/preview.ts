// The first room's messages read straight from a sync answer, so they show
// before the Matrix library has worked through every room of its first sync
// (a hundred rooms take it far longer than drawing one). The room chat opened
// in last time is read ahead of that sync, which at a large account is many
// times larger: when it is still the room to open, it shows at once.
import { serviceUrl } from '../../src/plugin-api';
import { messageOf, type ChatMessage } from './messages';
import { byName } from './model';
import type { MatrixSession } from './session';
import { FIRST_TIMELINE } from './timeline';

export interface ChatPreview {
  roomId: string;
  name: string;
  messages: ChatMessage[];
}

type Raw = Record<string, unknown>;
const obj = (v: unknown): Raw => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : {});
const list = (v: unknown): Raw[] => (Array.isArray(v) ? v.map(obj) : []);
const text = (v: unknown) => (typeof v === 'string' && v ? v : null);

/** A joined room's state and timeline events, in order. */
const eventsOf = (room: Raw) => [...list(obj(room.state).events), ...list(obj(room.timeline).events)];

function givenName(room: Raw): string | null {
  let name: string | null = null;
  for (const e of eventsOf(room)) {
    if (e.type !== 'm.room.name' || e.state_key !== '') continue;
    const given = text(obj(e.content).name);
    name = given?.trim() ? given : null;
  }
  return name;
}

/** The joined group rooms of a first sync's answer, by name (a room without one by its id). */
export function roomsByName(sync: unknown): string[] {
  const joined = obj(obj(obj(sync).rooms).join);
  const direct = new Set<string>();
  for (const e of list(obj(obj(sync).account_data).events)) {
    if (e.type !== 'm.direct') continue;
    for (const ids of Object.values(obj(e.content))) if (Array.isArray(ids)) ids.forEach((id) => typeof id === 'string' && direct.add(id));
  }
  return Object.keys(joined)
    .filter((id) => !direct.has(id))
    .map((id) => ({ id, name: givenName(obj(joined[id])) ?? id }))
    .sort(byName)
    .map((r) => r.id);
}

/**
 * The room chat opens first, from a first sync's answer: `wanted` when it is
 * joined, else the first joined group room by name (what the lists open once
 * the library is ready), or null.
 */
export function firstRoom(sync: unknown, wanted: string | null): string | null {
  if (wanted && wanted in obj(obj(obj(sync).rooms).join)) return wanted;
  return roomsByName(sync)[0] ?? null;
}

/** The first room's name and messages in a first sync's answer, or null when it has no such room. */
export function syncPreview(sync: unknown, me: string | null, wanted: string | null): ChatPreview | null {
  const roomId = firstRoom(sync, wanted);
  if (!roomId) return null;
  const room = obj(obj(obj(obj(sync).rooms).join)[roomId]);
  const names = new Map<string, string>();
  for (const e of eventsOf(room)) {
    const key = text(e.state_key);
    const name = text(obj(e.content).displayname);
    if (e.type === 'm.room.member' && key) {
      if (name) names.set(key, name);
      else names.delete(key);
    }
  }
  const nameOf = (userId: string) => names.get(userId) ?? null;
  const messages = list(obj(room.timeline).events)
    .filter((e) => e.type === 'm.room.message' && text(e.event_id) && text(e.sender))
    .map((e) =>
      messageOf(
        {
          id: e.event_id as string,
          sender: e.sender as string,
          content: obj(e.content),
          ts: typeof e.origin_server_ts === 'number' ? e.origin_server_ts : NaN,
          txnId: text(obj(e.unsigned).transaction_id) ?? undefined,
          pending: false,
        },
        nameOf,
        me,
      ),
    );
  return { roomId, name: givenName(room) ?? roomId, messages };
}

const NOTHING = { not_types: ['*'] };
/** One room's last messages with their senders' memberships, as the library's first sync has them. */
export const roomFilter = (roomId: string) => ({
  presence: NOTHING,
  account_data: NOTHING,
  room: { rooms: [roomId], timeline: { limit: FIRST_TIMELINE }, state: { lazy_load_members: true }, ephemeral: NOTHING, account_data: NOTHING },
});

/** A first sync's answer under `filter`, or null when there is none to have. */
async function syncWith(login: MatrixSession, filter: object, signal: AbortSignal): Promise<unknown> {
  const url = `${serviceUrl(login.baseUrl, '/_matrix/client/v3/sync')}?timeout=0&filter=${encodeURIComponent(JSON.stringify(filter))}`;
  try {
    const response = await fetch(url, { headers: { Authorization: `Bearer ${login.accessToken}` }, signal });
    return response.ok ? await response.json() : null;
  } catch {
    return null;
  }
}

/** A joined room's preview read from the homeserver, or null; a preview is never worth a failure. */
export async function readPreview(login: MatrixSession, roomId: string, signal: AbortSignal): Promise<ChatPreview | null> {
  const answer = await syncWith(login, roomFilter(roomId), signal);
  return answer ? syncPreview(answer, login.userId, roomId) : null;
}
