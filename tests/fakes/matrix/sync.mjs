// The answer to /sync for one device: everything when there is no `since`,
// else what changed after it (rooms, memberships, receipts, account data).
import { evaluate } from './pushrules.mjs';
import { joinedMembers, membership, pushRules, stateEvent } from './store.mjs';

/** An event as clients see it; the sender's own device also gets its transaction id. */
export function clientEvent(event, token) {
  const { pos: _pos, txn, ...rest } = event;
  const unsigned = { ...rest.unsigned, age: Math.max(0, Date.now() - event.origin_server_ts) };
  if (txn && txn.token === token) unsigned.transaction_id = txn.txnId;
  return { ...rest, unsigned };
}

const stripped = ({ type, state_key, content, sender }) => ({ type, state_key, content, sender });

/** Whether a value passes a filter's `types`/`not_types` (or `rooms`/`not_rooms`) lists; "*" ends a prefix. */
function listed(value, only, not) {
  const hit = (patterns) => patterns.some((p) => (p.endsWith('*') ? value.startsWith(p.slice(0, -1)) : value === p));
  if (Array.isArray(not) && hit(not)) return false;
  return !Array.isArray(only) || hit(only);
}

/** The events an event filter lets through. */
export const filtered = (events, filter = {}) => events.filter((e) => listed(e.type, filter.types, filter.not_types));

/** Whether a sync filter lets a room through. */
export const roomWanted = (roomId, filter = {}) => listed(roomId, filter.rooms, filter.not_rooms);

/** The room's state just before the event at index `upTo` of its stream. */
export function stateBefore(room, upTo) {
  const state = new Map();
  for (let i = 0; i < upTo; i += 1) {
    const e = room.events[i];
    if (e.state_key !== undefined) state.set(`${e.type}\u0000${e.state_key}`, e);
  }
  return [...state.values()];
}

/**
 * With members lazy-loaded, a sync's state keeps only the memberships of the
 * timeline's senders (and, on a full sync, the user's own); `once` leaves out
 * those this device was already sent and that haven't changed since.
 */
function lazyState(store, room, { atStart, timeline, userId, token, full, lazy }) {
  store.lazySent ??= new Map();
  if (!store.lazySent.has(token)) store.lazySent.set(token, new Map());
  const sent = store.lazySent.get(token);
  const wanted = new Set(timeline.map((e) => e.sender));
  if (full) wanted.add(userId);
  const kept = atStart.filter((e) => {
    if (e.type !== 'm.room.member') return true;
    if (!wanted.has(e.state_key)) return false;
    return full || lazy !== 'once' || sent.get(`${room.id}\u0000${e.state_key}`) !== e.event_id;
  });
  for (const e of [...kept, ...timeline]) if (e.type === 'm.room.member') sent.set(`${room.id}\u0000${e.state_key}`, e.event_id);
  return kept;
}

/** Notification and highlight counts of the messages after the user's read receipt. */
export function unreadCounts(store, room, userId) {
  const receipt = room.receipts.get(userId);
  const from = receipt ? store.events.get(receipt.eventId)?.pos ?? 0 : 0;
  const joinedNow = joinedMembers(room).length;
  const rules = pushRules(store, userId).global;
  let notification_count = 0;
  let highlight_count = 0;
  // Newest first, stopping at the receipt: a long room costs only what is unread.
  for (let i = room.events.length - 1; i >= 0 && room.events[i].pos > from; i -= 1) {
    const e = room.events[i];
    if (e.sender === userId || e.type !== 'm.room.message') continue;
    const { notify, highlight } = evaluate(rules, e, joinedNow);
    if (notify) notification_count += 1;
    if (highlight) highlight_count += 1;
  }
  return { notification_count, highlight_count };
}

function receiptEvent(room, since) {
  const content = {};
  for (const [userId, r] of room.receipts) {
    if (r.pos <= since) continue;
    content[r.eventId] ??= { 'm.read': {} };
    content[r.eventId]['m.read'][userId] = { ts: r.ts };
  }
  return Object.keys(content).length ? [{ type: 'm.receipt', content }] : [];
}

function roomAccountData(room, userId, since) {
  const own = room.accountData.get(userId);
  if (!own) return [];
  return [...own].filter(([, v]) => v.pos > since).map(([type, v]) => ({ type, content: v.content }));
}

function joinedRoom(store, room, { userId, token, since, limit, lazy, filter = {} }) {
  const joinEvent = stateEvent(room, 'm.room.member', userId);
  const full = since === 0 || joinEvent.pos > since;
  const fresh = filtered(full ? room.events : room.events.filter((e) => e.pos > since), filter.timeline);
  const limited = fresh.length > limit;
  const timeline = limited ? fresh.slice(-limit) : fresh;
  const startAt = timeline.length ? room.events.indexOf(timeline[0]) : room.events.length;
  let state = full || limited ? stateBefore(room, startAt) : [];
  if (lazy && timeline.length + state.length) {
    // Past a full or cut timeline nothing but the senders' memberships is new to the device: a room's
    // unchanged state (its name, power levels) is never sent again, as a real homeserver does.
    const atStart = state.length ? state : stateBefore(room, startAt).filter((e) => e.type === 'm.room.member');
    state = lazyState(store, room, { atStart, timeline, userId, token, full: full || limited, lazy });
  }
  state = filtered(state, filter.state);
  const receiptsSince = full ? 0 : since;
  const ephemeral = filtered(receiptEvent(room, receiptsSince), filter.ephemeral);
  const accountData = filtered(roomAccountData(room, userId, receiptsSince), filter.account_data);
  if (!full && !timeline.length && !ephemeral.length && !accountData.length) return null;
  const members = joinedMembers(room);
  const invited = [...room.state.values()].filter((e) => e.type === 'm.room.member' && e.content.membership === 'invite');
  return {
    summary: {
      'm.joined_member_count': members.length,
      'm.invited_member_count': invited.length,
      ...(lazy ? { 'm.heroes': [...members, ...invited.map((e) => e.state_key)].filter((u) => u !== userId).sort().slice(0, 5) } : {}),
    },
    state: { events: state.map((e) => clientEvent(e, token)) },
    timeline: {
      events: timeline.map((e) => clientEvent(e, token)),
      limited: full ? startAt > 0 : limited,
      prev_batch: `t${timeline.length ? timeline[0].pos : store.pos}`,
    },
    ephemeral: { events: ephemeral },
    account_data: { events: accountData },
    unread_notifications: unreadCounts(store, room, userId),
  };
}

function invitedRoom(room, userId) {
  const keep = ['m.room.create', 'm.room.join_rules', 'm.room.name', 'm.room.canonical_alias', 'm.room.topic'];
  const own = stateEvent(room, 'm.room.member', userId);
  const events = [...room.state.values()].filter((e) => keep.includes(e.type)).map(stripped);
  const inviter = stateEvent(room, 'm.room.member', own.sender);
  if (inviter && inviter !== own) events.push(stripped(inviter));
  events.push(stripped(own));
  return { invite_state: { events } };
}

/** The sync answer; `empty` says whether a long poll should keep waiting. */
export function buildSync(store, { userId, token, since, limit, lazy = false, filter = {} }) {
  const rooms = { join: {}, invite: {}, leave: {} };
  let empty = true;
  for (const room of store.rooms.values()) {
    if (!roomWanted(room.id, filter.room)) continue;
    const own = stateEvent(room, 'm.room.member', userId);
    if (!own) continue;
    const state = membership(room, userId);
    if (state === 'join') {
      const entry = joinedRoom(store, room, { userId, token, since, limit, lazy, filter: filter.room });
      if (entry) rooms.join[room.id] = entry;
    } else if (state === 'invite' && own.pos > since) {
      rooms.invite[room.id] = invitedRoom(room, userId);
    } else if ((state === 'leave' || state === 'ban') && since > 0 && own.pos > since) {
      rooms.leave[room.id] = {
        state: { events: [] },
        timeline: { events: [clientEvent(own, token)], limited: false, prev_batch: `t${own.pos}` },
        account_data: { events: [] },
      };
    }
  }
  for (const kind of Object.keys(rooms)) if (Object.keys(rooms[kind]).length) empty = false;

  const user = store.users.get(userId);
  const accountData = [...user.accountData].filter(([, v]) => v.pos > since).map(([type, v]) => ({ type, content: v.content }));
  if (since === 0 || (user.accountPos.get('m.push_rules') ?? 0) > since) {
    accountData.push({ type: 'm.push_rules', content: pushRules(store, userId) });
  }
  const kept = filtered(accountData, filter.account_data);
  if (kept.length) empty = false;
  return {
    empty,
    body: {
      next_batch: `s${store.pos}`,
      rooms,
      account_data: { events: kept },
      presence: { events: [] },
      to_device: { events: [] },
      device_one_time_keys_count: {},
    },
  };
}
