// The first room's messages read straight from a sync answer, so they show
// before the Matrix library has worked through every room of its first sync
// (a hundred rooms take it far longer than drawing one). The room chat opened
// in last time is read ahead of that sync, which at a large account is many
// times larger: when it is still the room to open, it shows at once.
import { serviceUrl } from '../../src/plugin-api';
import { messageOf, shownAsMessage, type ChatMessage } from './messages';
import { byName } from './model';
import { newContent, replacedId } from './relations';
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

/** A joined group room as a first sync's answer has it: its name (else its id) and its unread counts. */
export interface SyncedRoom {
  id: string;
  name: string;
  unread: number;
  mentions: number;
}

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

/** The joined group rooms of a first sync's answer, by name (a room without one by its id). */
export function syncedRooms(sync: unknown): SyncedRoom[] {
  const joined = obj(obj(obj(sync).rooms).join);
  const direct = new Set<string>();
  for (const e of list(obj(obj(sync).account_data).events)) {
    if (e.type !== 'm.direct') continue;
    for (const ids of Object.values(obj(e.content))) if (Array.isArray(ids)) ids.forEach((id) => typeof id === 'string' && direct.add(id));
  }
  return Object.keys(joined)
    .filter((id) => !direct.has(id))
    .map((id) => {
      const room = obj(joined[id]);
      const unread = obj(room.unread_notifications);
      return { id, name: givenName(room) ?? id, unread: count(unread.notification_count), mentions: count(unread.highlight_count) };
    })
    .sort(byName);
}

export const roomsByName = (sync: unknown): string[] => syncedRooms(sync).map((r) => r.id);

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
  const timeline = list(obj(room.timeline).events);
  const redacted = (e: Raw) => 'redacted_because' in obj(e.unsigned);
  const senders = new Map(timeline.map((e) => [text(e.event_id), text(e.sender)]));
  // The latest edit of each message by its own sender.
  const edits = new Map<string, Raw>();
  for (const e of timeline) {
    const target = replacedId(obj(e.content));
    const edit = newContent(obj(e.content));
    if (target && edit && !redacted(e) && text(e.sender) && senders.get(target) === e.sender) edits.set(target, edit);
  }
  const messages = timeline
    .filter((e) => shownAsMessage(String(e.type), obj(e.content), redacted(e)) && text(e.event_id) && text(e.sender))
    .map((e) =>
      messageOf(
        {
          id: e.event_id as string,
          sender: e.sender as string,
          content: obj(e.content),
          edit: edits.get(e.event_id as string),
          ts: typeof e.origin_server_ts === 'number' ? e.origin_server_ts : NaN,
          txnId: text(obj(e.unsigned).transaction_id) ?? undefined,
          pending: false,
        },
        nameOf,
        me,
        (id) => senders.get(id) ?? null,
      ),
    );
  return { roomId, name: givenName(room) ?? roomId, messages };
}

/** One room as the library's first sync has it: its last messages, its state with the senders' memberships, and the account's own data. */
export const roomFilter = (roomId: string) => ({
  room: { rooms: [roomId], timeline: { limit: FIRST_TIMELINE, unread_thread_notifications: true }, state: { lazy_load_members: true } },
});

/** Whether a first sync's answer still has the room, joined or invited. */
export function listsRoom(sync: unknown, roomId: string): boolean {
  const rooms = obj(obj(sync).rooms);
  return roomId in obj(rooms.join) || roomId in obj(rooms.invite);
}

/** A first sync's answer with the room's leave taken from a later answer for that room (as it was, when that has none). */
export function withLeave(sync: unknown, later: unknown, roomId: string): unknown {
  const leave = obj(obj(obj(later).rooms).leave)[roomId];
  if (!leave) return sync;
  const rooms = obj(obj(sync).rooms);
  return { ...obj(sync), rooms: { ...rooms, leave: { ...obj(rooms.leave), [roomId]: leave } } };
}

/**
 * The library's own sync request (`url`) asked again for one room alone, from
 * `since` on: what became of a room since it was read ahead, such as its
 * leave, which a first sync never lists.
 */
export function roomSinceUrl(url: string, roomId: string, since: string): string {
  const asked = new URL(url);
  asked.searchParams.delete('_cacheBuster');
  asked.searchParams.set('since', since);
  asked.searchParams.set('timeout', '0');
  asked.searchParams.set('filter', JSON.stringify({ room: { ...roomFilter(roomId).room, include_leave: true } }));
  return String(asked);
}

/**
 * A first sync's answer for one room, or null when there is none to have; a
 * read ahead is never worth a failure. `ask` is the homeserver fetch, which
 * reads the answer up to its limit.
 */
export async function syncRoom(login: MatrixSession, roomId: string, signal: AbortSignal, ask: typeof fetch): Promise<Record<string, unknown> | null> {
  const url = `${serviceUrl(login.baseUrl, '/_matrix/client/v3/sync')}?timeout=0&filter=${encodeURIComponent(JSON.stringify(roomFilter(roomId)))}`;
  try {
    const response = await ask(url, { headers: { Authorization: `Bearer ${login.accessToken}` }, signal });
    const answer = response.ok ? obj(await response.json()) : null;
    // Only an answer that has the room joined stands for it.
    return answer && roomId in obj(obj(answer.rooms).join) && typeof answer.next_batch === 'string' ? answer : null;
  } catch {
    return null;
  }
}
