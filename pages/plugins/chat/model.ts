// What the chat screens show, derived from the Matrix client's rooms: the
// direct conversations, the group rooms, the people, notification levels.
// Only types come from the Matrix library here, so this stays out of the
// first page's script.
import type { IPushRules, MatrixClient, Room } from 'matrix-js-sdk';

export interface ChatRoom {
  id: string;
  name: string;
  unread: number;
  mentions: number;
  level: NotificationLevel;
  invited: boolean;
}

export interface ChatPerson {
  userId: string;
  name: string;
  roomId: string | null;
  unread: number;
  invited: boolean;
}

export type NotificationLevel = 'all' | 'mentions' | 'off';

export const levelLabels: Record<NotificationLevel, string> = {
  all: 'All messages',
  mentions: 'Mentions only',
  off: 'Off',
};

/** The accounts of the door's bridge: never offered as someone to mention. */
export const SERVICE_ACCOUNT_PREFIX = '@tovrin_appservice:';

export const localPart = (userId: string) => userId.replace(/^@/, '').split(':')[0];

const membershipOf = (room: Room) => room.getMyMembership() as string;

/** Room id → the other person's user id, for every one-to-one conversation. */
export function directRooms(client: MatrixClient): Map<string, string> {
  const direct = new Map<string, string>();
  const me = client.getUserId() ?? '';
  const content = (client.getAccountData('m.direct' as never)?.getContent() ?? {}) as Record<string, unknown>;
  for (const [userId, ids] of Object.entries(content)) {
    if (!Array.isArray(ids)) continue;
    for (const id of ids) {
      const room = typeof id === 'string' ? client.getRoom(id) : null;
      if (room && ['join', 'invite'].includes(membershipOf(room))) direct.set(room.roomId, userId);
    }
  }
  for (const room of client.getRooms()) {
    if (direct.has(room.roomId) || membershipOf(room) !== 'invite') continue;
    const own = room.currentState.getStateEvents('m.room.member', me);
    if (own?.getContent()?.is_direct === true) direct.set(room.roomId, own.getSender() ?? '');
  }
  return direct;
}

/** The level a room's push rules give it. */
export function levelOf(rules: IPushRules | undefined, roomId: string): NotificationLevel {
  const global = rules?.global;
  const override = global?.override?.find((r) => r.rule_id === roomId);
  if (override && override.enabled !== false && !override.actions.includes('notify' as never)) return 'off';
  if (global?.room?.some((r) => r.rule_id === roomId)) return 'mentions';
  return 'all';
}

// One collator for every sort: asking the engine for the locale's rules on each of
// thousands of comparisons is what made sorting a large account slow.
const collator = new Intl.Collator();
export const byName = (a: { name: string }, b: { name: string }) => collator.compare(a.name, b.name);

function roomEntry(room: Room, rules: IPushRules | undefined): ChatRoom {
  return {
    id: room.roomId,
    name: roomName(room),
    unread: room.getUnreadNotificationCount('total' as never),
    mentions: room.getUnreadNotificationCount('highlight' as never),
    level: levelOf(rules, room.roomId),
    invited: membershipOf(room) === 'invite',
  };
}

export function groupRooms(client: MatrixClient, direct: Map<string, string>): ChatRoom[] {
  const rules = client.pushRules;
  return client
    .getRooms()
    .filter((room) => !direct.has(room.roomId) && ['join', 'invite'].includes(membershipOf(room)))
    .map((room) => roomEntry(room, rules))
    .sort(byName);
}

// Where each entry of a list sits, kept beside the list: a new message
// touches one room of a thousand, so only that room's entry is looked at. A
// list made from another with entries replaced in place keeps its index.
const places = new WeakMap<readonly object[], Map<string, number[]>>();

function placesOf<T extends object>(list: readonly T[], key: (x: T) => string | null): Map<string, number[]> {
  let index = places.get(list);
  if (!index) {
    index = new Map();
    list.forEach((x, i) => {
      const k = key(x);
      if (k !== null) index!.get(k)?.push(i) ?? index!.set(k, [i]);
    });
    places.set(list, index);
  }
  return index;
}

/**
 * The group rooms after changes in the `touched` rooms alone (new messages,
 * read markers): only their entries are read again, and the list is sorted
 * again only when a name changed. The list before when nothing changed.
 */
export function updateRooms(client: MatrixClient, before: ChatRoom[], touched: ReadonlySet<string>): ChatRoom[] {
  if (!touched.size) return before;
  const index = placesOf(before, (r) => r.id);
  let after: ChatRoom[] | null = null;
  let renamed = false;
  for (const id of touched) {
    const room = index.has(id) ? client.getRoom(id) : null;
    if (!room) continue;
    const fresh = roomEntry(room, client.pushRules);
    for (const at of index.get(id)!) {
      const entry = before[at];
      if (sameFields(entry, fresh)) continue;
      after ??= before.slice();
      after[at] = fresh;
      renamed ||= fresh.name !== entry.name;
    }
  }
  if (!after) return before;
  if (renamed) return after.sort(byName);
  places.set(after, index);
  return after;
}

/**
 * The people after changes in the `touched` rooms alone (every room when
 * null): the unread counts of their direct conversations. Who is listed
 * changes only with memberships, which read the whole list again (`people`).
 */
export function updatePeople(client: MatrixClient, before: ChatPerson[], touched: ReadonlySet<string> | null): ChatPerson[] {
  const index = placesOf(before, (p) => p.roomId);
  let after: ChatPerson[] | null = null;
  for (const roomId of touched ?? index.keys()) {
    const at = index.get(roomId);
    if (!at) continue;
    const unread = client.getRoom(roomId)?.getUnreadNotificationCount('total' as never) ?? 0;
    for (const i of at) {
      if (before[i].unread === unread) continue;
      after ??= before.slice();
      after[i] = { ...before[i], unread };
    }
  }
  if (!after) return before;
  places.set(after, index);
  return after;
}

/** The name the room was given, or null. */
export function givenRoomName(room: Room): string | null {
  const name = room.currentState.getStateEvents('m.room.name', '')?.getContent()?.name;
  return typeof name === 'string' && name.trim() ? name : null;
}

/** The room's own name, else its id (never the library's "Empty room" stand-ins). */
export const roomName = (room: Room): string => givenRoomName(room) ?? room.roomId;

export function memberName(room: Room | null, userId: string): string {
  const name = room?.getMember(userId)?.rawDisplayName;
  return name && name !== userId ? name : userId;
}

export function people(client: MatrixClient, direct: Map<string, string>, recorder?: string): ChatPerson[] {
  const me = client.getUserId();
  const found = new Map<string, ChatPerson>();
  for (const [roomId, userId] of direct) {
    if (userId === recorder) continue;
    const room = client.getRoom(roomId);
    const invited = room ? membershipOf(room) === 'invite' : false;
    const person = { userId, name: memberName(room, userId), roomId, unread: room?.getUnreadNotificationCount('total' as never) ?? 0, invited };
    const already = found.get(userId);
    // A joined conversation wins over an invite to another one.
    if (!already || (already.invited && !invited)) found.set(userId, person);
  }
  for (const room of client.getRooms()) {
    if (direct.has(room.roomId) || membershipOf(room) !== 'join') continue;
    for (const member of room.getJoinedMembers()) {
      if (member.userId === me || member.userId === recorder || found.has(member.userId)) continue;
      found.set(member.userId, { userId: member.userId, name: memberName(room, member.userId), roomId: null, unread: 0, invited: false });
    }
  }
  return [...found.values()].sort((a, b) => Number(b.invited) - Number(a.invited) || byName(a, b));
}

const sameFields = (a: object, b: object) => {
  const keys = Object.keys(a) as (keyof typeof a)[];
  return keys.length === Object.keys(b).length && keys.every((k) => a[k] === b[k]);
};

/**
 * The list before when every entry still reads the same, so screens showing it
 * have nothing to redraw; else the new list, in which every entry that still
 * reads the same (found by `key`) is the object before, so only changed rows redraw.
 */
export function keepSame<T extends object>(before: T[], after: T[], key?: (x: T) => string): T[] {
  const earlier = key ? new Map(before.map((x) => [key(x), x])) : null;
  let changed = before.length !== after.length;
  const kept = after.map((x, i) => {
    const old = earlier ? earlier.get(key!(x)) : before[i];
    if (old && (old === x || sameFields(old, x))) {
      if (old !== before[i]) changed = true;
      return old;
    }
    changed = true;
    return x;
  });
  return changed ? kept : before;
}

const ADDRESS = /^@[^:\s]+:\S+$/;
export const isMatrixAddress = (text: string) => ADDRESS.test(text);

/** The server part of the user's own id, for the address field's example. */
export const serverOf = (userId: string | null) => (userId && userId.includes(':') ? userId.slice(userId.indexOf(':') + 1) : 'server');
