// What the fake homeserver knows: accounts and their access tokens, rooms with
// their state and one ordered event stream, receipts, account data and push
// rules. Every change takes the next position of one counter, which is also
// what sync tokens and pagination tokens count.
import { randomBytes } from 'node:crypto';
import { composeRules, KINDS } from './pushrules.mjs';

export class MatrixError extends Error {
  constructor(status, errcode, error) {
    super(error);
    this.status = status;
    this.errcode = errcode;
  }
}

const stateKey = (type, key) => `${type}\u0000${key}`;

export function createStore(serverName) {
  const store = {
    serverName,
    pos: 1,
    users: new Map(), // userId -> {displayname, password, rules: {kinds…, enabled}, accountData: Map, filters: []}
    tokens: new Map(), // token -> {userId, deviceId}
    rooms: new Map(), // roomId -> {id, state: Map, events: [], receipts: Map userId -> {eventId, ts, pos}, accountData: Map userId -> Map}
    events: new Map(), // eventId -> event (with internal pos)
    txns: new Map(), // token + room + txnId -> eventId
    waiters: new Set(),
  };
  return store;
}

const random = (n) => randomBytes(n).toString('base64url');

export function tick(store) {
  store.pos += 1;
  for (const wake of store.waiters) wake();
  store.waiters.clear();
  return store.pos;
}

/** Resolves at the next change, or after `ms`. */
export function nextChange(store, ms) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      store.waiters.delete(done);
      resolve();
    }, ms);
    // A long poll in wait never keeps a test process alive on its own.
    timer.unref?.();
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    store.waiters.add(done);
  });
}

export function addUser(store, localpart, { displayname, password } = {}) {
  const userId = `@${localpart}:${store.serverName}`;
  if (!store.users.has(userId)) {
    const rules = Object.fromEntries(KINDS.map((k) => [k, []]));
    store.users.set(userId, { displayname: displayname ?? localpart, password, rules, accountData: new Map(), accountPos: new Map(), filters: [] });
  }
  return userId;
}

export function login(store, userId) {
  const token = `syt_${random(18)}`;
  const deviceId = random(6).toUpperCase();
  store.tokens.set(token, { userId, deviceId });
  return { user_id: userId, access_token: token, device_id: deviceId, home_server: store.serverName };
}

export function pushRules(store, userId) {
  return { global: composeRules(userId, store.users.get(userId).rules) };
}

export function setAccountData(store, userId, type, content, roomId) {
  const user = store.users.get(userId);
  const pos = tick(store);
  if (roomId) {
    const room = getRoom(store, roomId);
    if (!room.accountData.has(userId)) room.accountData.set(userId, new Map());
    room.accountData.get(userId).set(type, { content, pos });
  } else {
    user.accountData.set(type, { content, pos });
  }
}

/** A push-rule change reaches the user's other clients as account data. */
export function rulesChanged(store, userId) {
  store.users.get(userId).accountPos.set('m.push_rules', tick(store));
}

export function getRoom(store, roomId) {
  const room = store.rooms.get(roomId);
  if (!room) throw new MatrixError(404, 'M_NOT_FOUND', 'Unknown room');
  return room;
}

export function stateEvent(room, type, key = '') {
  return room.state.get(stateKey(type, key));
}

export function membership(room, userId) {
  return stateEvent(room, 'm.room.member', userId)?.content?.membership ?? 'leave';
}

export function joinedMembers(room) {
  return [...room.state.values()]
    .filter((e) => e.type === 'm.room.member' && e.content.membership === 'join')
    .map((e) => e.state_key);
}

/** Appends one event to a room's stream (state events also become current state). */
export function appendEvent(store, room, { type, sender, content, state_key, txn }) {
  const pos = tick(store);
  const event = {
    event_id: `$${random(32)}`,
    room_id: room.id,
    type,
    sender,
    content,
    origin_server_ts: Date.now(),
    unsigned: {},
    pos,
  };
  if (state_key !== undefined) {
    event.state_key = state_key;
    const previous = room.state.get(stateKey(type, state_key));
    if (previous) event.unsigned.prev_content = previous.content;
    room.state.set(stateKey(type, state_key), event);
  }
  if (txn) event.txn = txn; // {token, txnId}: echoed to the sender's own device only
  room.events.push(event);
  store.events.set(event.event_id, event);
  return event;
}

export function createRoom(store, creator, body = {}) {
  const id = `!${random(12)}:${store.serverName}`;
  const room = { id, state: new Map(), events: [], receipts: new Map(), accountData: new Map() };
  store.rooms.set(id, room);
  const add = (type, content, state_key = '') => appendEvent(store, room, { type, sender: creator, content, state_key });
  add('m.room.create', { creator, room_version: '10', ...(body.creation_content ?? {}) });
  add('m.room.member', { membership: 'join', displayname: store.users.get(creator).displayname }, creator);
  const invitees = Array.isArray(body.invite) ? body.invite : [];
  const trusted = body.preset === 'trusted_private_chat';
  add('m.room.power_levels', {
    users: Object.fromEntries([[creator, 100], ...(trusted ? invitees.map((u) => [u, 100]) : [])]),
    users_default: 0, events_default: 0, state_default: 50, ban: 50, kick: 50, redact: 50, invite: 0,
    events: {}, ...(body.power_level_content_override ?? {}),
  });
  const open = body.preset === 'public_chat' || (!body.preset && body.visibility === 'public');
  add('m.room.join_rules', { join_rule: open ? 'public' : 'invite' });
  add('m.room.history_visibility', { history_visibility: 'shared' });
  if (typeof body.name === 'string') add('m.room.name', { name: body.name });
  if (typeof body.topic === 'string') add('m.room.topic', { topic: body.topic });
  for (const s of Array.isArray(body.initial_state) ? body.initial_state : []) add(s.type, s.content ?? {}, s.state_key ?? '');
  for (const invitee of invitees) invite(store, room, creator, invitee, body.is_direct === true);
  return room;
}

export function invite(store, room, sender, target, isDirect = false) {
  if (membership(room, sender) !== 'join') throw new MatrixError(403, 'M_FORBIDDEN', 'You are not in this room');
  if (!store.users.has(target)) throw new MatrixError(404, 'M_NOT_FOUND', 'Unknown user');
  const now = membership(room, target);
  if (now === 'join' || now === 'ban') throw new MatrixError(403, 'M_FORBIDDEN', `${target} is already in the room`);
  const content = { membership: 'invite', displayname: store.users.get(target).displayname };
  if (isDirect) content.is_direct = true;
  return appendEvent(store, room, { type: 'm.room.member', sender, content, state_key: target });
}

export function join(store, room, userId) {
  const now = membership(room, userId);
  if (now === 'join') return;
  const rule = stateEvent(room, 'm.room.join_rules')?.content?.join_rule;
  if (now !== 'invite' && rule !== 'public') throw new MatrixError(403, 'M_FORBIDDEN', 'You are not invited to this room');
  appendEvent(store, room, {
    type: 'm.room.member',
    sender: userId,
    content: { membership: 'join', displayname: store.users.get(userId).displayname },
    state_key: userId,
  });
}

export function leave(store, room, userId) {
  if (membership(room, userId) === 'leave') return;
  appendEvent(store, room, { type: 'm.room.member', sender: userId, content: { membership: 'leave' }, state_key: userId });
}

// What a redaction keeps of an event's content (room version 10); every other key goes.
const KEPT_BY_REDACTION = {
  'm.room.member': ['membership'],
  'm.room.create': ['creator'],
  'm.room.join_rules': ['join_rule'],
  'm.room.history_visibility': ['history_visibility'],
  'm.room.power_levels': ['ban', 'events', 'events_default', 'kick', 'redact', 'state_default', 'users', 'users_default'],
};

/** Redacts an event of the room: a redaction event in the stream, and the event itself emptied as every later read sees it. */
export function redact(store, room, sender, eventId, { reason, txn } = {}) {
  const target = store.events.get(eventId);
  if (!target || target.room_id !== room.id) throw new MatrixError(404, 'M_NOT_FOUND', 'Event not found');
  const power = stateEvent(room, 'm.room.power_levels')?.content ?? {};
  const level = (userId) => power.users?.[userId] ?? power.users_default ?? 0;
  if (target.sender !== sender && level(sender) < (power.redact ?? 50)) throw new MatrixError(403, 'M_FORBIDDEN', 'You may not redact that event');
  const redaction = appendEvent(store, room, { type: 'm.room.redaction', sender, content: reason ? { reason } : {}, txn });
  redaction.redacts = eventId;
  const kept = KEPT_BY_REDACTION[target.type] ?? [];
  target.content = Object.fromEntries(Object.entries(target.content).filter(([key]) => kept.includes(key)));
  const { pos: _pos, txn: _txn, ...because } = redaction;
  target.unsigned = { ...target.unsigned, redacted_because: because };
  return redaction;
}

export function setReceipt(store, room, userId, eventId) {
  if (!store.events.has(eventId)) throw new MatrixError(404, 'M_NOT_FOUND', 'Unknown event');
  room.receipts.set(userId, { eventId, ts: Date.now(), pos: tick(store) });
}
