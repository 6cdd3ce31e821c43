// The client-server API paths the fake answers, each a handler over the store.
// A handler gets {store, auth, params, query, body, token} and returns the
// JSON body (status 200) or throws a MatrixError.
import { composeRules, KINDS } from './pushrules.mjs';
import {
  MatrixError, addUser, appendEvent, createRoom, getRoom, invite, join, joinedMembers, leave, login,
  membership, pushRules, redact, rulesChanged, setAccountData, setReceipt, stateEvent,
} from './store.mjs';
import { clientEvent, stateBefore } from './sync.mjs';

const V3 = '/_matrix/client/v3';
const decode = (s) => decodeURIComponent(s);

function mustBeJoined(room, userId) {
  if (membership(room, userId) !== 'join') throw new MatrixError(403, 'M_FORBIDDEN', 'You are not in this room');
}

function ownUser(auth, userId) {
  if (auth.userId !== userId) throw new MatrixError(403, 'M_FORBIDDEN', 'Cannot act for another user');
}

/** An event sent at most once for each access token, room and transaction id, however often a client sends it again. */
function once(store, room, token, txnId, send) {
  const key = `${token}\u0000${room.id}\u0000${txnId}`;
  if (!store.txns.has(key)) store.txns.set(key, send({ token, txnId }).event_id);
  return { event_id: store.txns.get(key) };
}

function parseFilter(text) {
  if (!text) return {};
  try {
    return JSON.parse(text);
  } catch {
    throw new MatrixError(400, 'M_BAD_JSON', 'The filter is not JSON');
  }
}

function findRule(store, userId, kind, ruleId) {
  if (!KINDS.includes(kind)) throw new MatrixError(400, 'M_INVALID_PARAM', `Unknown rule kind ${kind}`);
  const rule = composeRules(userId, store.users.get(userId).rules)[kind].find((r) => r.rule_id === ruleId);
  if (!rule) throw new MatrixError(404, 'M_NOT_FOUND', 'Unknown push rule');
  return rule;
}

function messages(store, { auth, params, query }) {
  const room = getRoom(store, decode(params[0]));
  mustBeJoined(room, auth.userId);
  const dir = query.get('dir') ?? 'b';
  if (dir !== 'b' && dir !== 'f') throw new MatrixError(400, 'M_INVALID_PARAM', 'dir must be b or f');
  const limit = Math.min(Math.max(Number(query.get('limit') ?? 10) || 10, 1), 1000);
  const filter = parseFilter(query.get('filter'));
  const fromText = query.get('from');
  const from = fromText ? Number(fromText.slice(1)) : dir === 'b' ? Infinity : 0;
  if (fromText && !/^[st]\d+$/.test(fromText)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Unknown pagination token');
  const wanted = (e) =>
    (!filter.types || filter.types.includes(e.type)) &&
    (!filter.not_types || !filter.not_types.includes(e.type)) &&
    (!filter.senders || filter.senders.includes(e.sender));
  const ordered = dir === 'b' ? [...room.events].reverse() : room.events;
  const inRange = ordered.filter((e) => (dir === 'b' ? e.pos < from : e.pos >= from));
  const page = inRange.filter(wanted).slice(0, limit);
  const answer = { chunk: page.map((e) => clientEvent(e, auth.token)), start: fromText ?? `t${store.pos + 1}` };
  if (filter.lazy_load_members) answer.state = sendersMembers(room, page, auth.token);
  const last = page.at(-1);
  if (last && inRange.filter(wanted).length > limit) answer.end = `t${dir === 'b' ? last.pos : last.pos + 1}`;
  return answer;
}

/** The current memberships of the events' senders: what a client loading members lazily needs beside them. */
function sendersMembers(room, events, token) {
  return [...new Set(events.map((e) => e.sender))].map((u) => stateEvent(room, 'm.room.member', u)).filter(Boolean).map((e) => clientEvent(e, token));
}

/** The room's member events, at a sync or pagination token when one is given, filtered by membership. */
function members(store, { auth, params, query, token }) {
  const room = getRoom(store, decode(params[0]));
  mustBeJoined(room, auth.userId);
  const at = query.get('at');
  if (at && !/^[st]\d+$/.test(at)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Unknown token');
  const upTo = at ? room.events.filter((e) => e.pos <= Number(at.slice(1))).length : room.events.length;
  const only = query.get('membership');
  const not = query.get('not_membership');
  const chunk = stateBefore(room, upTo).filter(
    (e) => e.type === 'm.room.member' && (!only || e.content.membership === only) && (!not || e.content.membership !== not),
  );
  return { chunk: chunk.map((e) => clientEvent(e, token)) };
}

/** An event with up to `limit` events around it, and the tokens to paginate on from either side. */
function context(store, { auth, params, query }) {
  const room = getRoom(store, decode(params[0]));
  mustBeJoined(room, auth.userId);
  const event = store.events.get(decode(params[1]));
  if (!event || event.room_id !== room.id) throw new MatrixError(404, 'M_NOT_FOUND', 'Event not found');
  const limit = Math.min(Math.max(Number(query.get('limit') ?? 10), 0), 100);
  const filter = parseFilter(query.get('filter'));
  const at = room.events.indexOf(event);
  const before = room.events.slice(Math.max(0, at - Math.floor(limit / 2)), at);
  const after = room.events.slice(at + 1, at + 1 + (limit - before.length));
  const all = [...before, event, ...after];
  return {
    event: clientEvent(event, auth.token),
    events_before: before.reverse().map((e) => clientEvent(e, auth.token)),
    events_after: after.map((e) => clientEvent(e, auth.token)),
    start: `t${all[0].pos}`,
    end: `t${all.at(-1).pos + 1}`,
    state: filter.lazy_load_members ? sendersMembers(room, all, auth.token) : [...room.state.values()].map((e) => clientEvent(e, auth.token)),
  };
}

/** [method, path pattern, handler, options]; `open` routes need no access token. */
export const routes = [
  ['GET', /^\/_matrix\/client\/versions$/, () => ({ versions: ['v1.1', 'v1.2', 'v1.3', 'v1.4', 'v1.5', 'v1.6', 'v1.7', 'v1.8', 'v1.9', 'v1.10', 'v1.11'], unstable_features: {} }), { open: true }],
  ['GET', new RegExp(`^${V3}/login$`), () => ({ flows: [{ type: 'm.login.password' }] }), { open: true }],
  ['POST', new RegExp(`^${V3}/login$`), (store, { body }) => {
    const id = body?.identifier?.user ?? body?.user;
    const userId = id?.startsWith('@') ? id : `@${id}:${store.serverName}`;
    const user = store.users.get(userId);
    if (body?.type !== 'm.login.password' || !user || user.password !== body.password) {
      throw new MatrixError(403, 'M_FORBIDDEN', 'Invalid username or password');
    }
    return login(store, userId);
  }, { open: true }],
  ['POST', new RegExp(`^${V3}/register$`), (store, { body }) => {
    if (!body?.auth) return { status: 401, body: { session: 'fake-session', flows: [{ stages: ['m.login.dummy'] }], params: {} } };
    const localpart = String(body.username ?? '');
    if (!/^[a-z0-9._=\-/]+$/.test(localpart)) throw new MatrixError(400, 'M_INVALID_USERNAME', 'That user name is not allowed');
    if (store.users.has(`@${localpart}:${store.serverName}`)) throw new MatrixError(400, 'M_USER_IN_USE', 'That user name is taken');
    return login(store, addUser(store, localpart, { password: body.password }));
  }, { open: true }],
  ['GET', new RegExp(`^${V3}/account/whoami$`), (store, { auth }) => ({ user_id: auth.userId, device_id: auth.deviceId, is_guest: false })],
  ['POST', new RegExp(`^${V3}/logout$`), (store, { token }) => {
    store.tokens.delete(token);
    return {};
  }],
  ['GET', new RegExp(`^${V3}/capabilities$`), () => ({
    capabilities: {
      'm.change_password': { enabled: false },
      'm.room_versions': { default: '10', available: { 10: 'stable' } },
      'm.set_displayname': { enabled: true },
    },
  })],
  ['GET', new RegExp(`^${V3}/voip/turnServer$`), () => ({ username: '', password: '', uris: [], ttl: 86400 })],
  ['POST', new RegExp(`^${V3}/user/([^/]+)/filter$`), (store, { auth, params, body }) => {
    ownUser(auth, decode(params[0]));
    const filters = store.users.get(auth.userId).filters;
    filters.push(body ?? {});
    return { filter_id: String(filters.length - 1) };
  }],
  ['GET', new RegExp(`^${V3}/user/([^/]+)/filter/([^/]+)$`), (store, { auth, params }) => {
    ownUser(auth, decode(params[0]));
    const filter = store.users.get(auth.userId).filters[Number(params[1])];
    if (!filter) throw new MatrixError(404, 'M_NOT_FOUND', 'No such filter');
    return filter;
  }],
  ['POST', new RegExp(`^${V3}/createRoom$`), (store, { auth, body }) => {
    for (const u of body?.invite ?? []) if (!store.users.has(u)) throw new MatrixError(404, 'M_NOT_FOUND', `Unknown user ${u}`);
    return { room_id: createRoom(store, auth.userId, body ?? {}).id };
  }],
  ['POST', new RegExp(`^${V3}/(?:join|rooms)/([^/]+)(?:/join)?$`), (store, { auth, params }) => {
    const room = getRoom(store, decode(params[0]));
    join(store, room, auth.userId);
    return { room_id: room.id };
  }],
  ['POST', new RegExp(`^${V3}/rooms/([^/]+)/invite$`), (store, { auth, params, body }) => {
    if (typeof body?.user_id !== 'string') throw new MatrixError(400, 'M_MISSING_PARAM', 'user_id is needed');
    invite(store, getRoom(store, decode(params[0])), auth.userId, body.user_id);
    return {};
  }],
  ['POST', new RegExp(`^${V3}/rooms/([^/]+)/leave$`), (store, { auth, params }) => {
    leave(store, getRoom(store, decode(params[0])), auth.userId);
    return {};
  }],
  ['PUT', new RegExp(`^${V3}/rooms/([^/]+)/send/([^/]+)/([^/]+)$`), (store, { auth, params, body, token }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    return once(store, room, token, decode(params[2]), (txn) => appendEvent(store, room, { type: decode(params[1]), sender: auth.userId, content: body ?? {}, txn }));
  }],
  ['PUT', new RegExp(`^${V3}/rooms/([^/]+)/redact/([^/]+)/([^/]+)$`), (store, { auth, params, body, token }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    const reason = typeof body?.reason === 'string' ? body.reason : undefined;
    return once(store, room, token, decode(params[2]), (txn) => redact(store, room, auth.userId, decode(params[1]), { reason, txn }));
  }],
  ['PUT', new RegExp(`^${V3}/rooms/([^/]+)/state/([^/]+)(?:/([^/]*))?$`), (store, { auth, params, body }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    const event = appendEvent(store, room, { type: decode(params[1]), sender: auth.userId, content: body ?? {}, state_key: decode(params[2] ?? '') });
    return { event_id: event.event_id };
  }],
  ['GET', new RegExp(`^${V3}/rooms/([^/]+)/state/([^/]+)(?:/([^/]*))?$`), (store, { auth, params }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    const event = stateEvent(room, decode(params[1]), decode(params[2] ?? ''));
    if (!event) throw new MatrixError(404, 'M_NOT_FOUND', 'No such state');
    return event.content;
  }],
  ['GET', new RegExp(`^${V3}/rooms/([^/]+)/state$`), (store, { auth, params, token }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    return [...room.state.values()].map((e) => clientEvent(e, token));
  }],
  ['GET', new RegExp(`^${V3}/rooms/([^/]+)/members$`), (store, request) => members(store, request)],
  ['GET', new RegExp(`^${V3}/rooms/([^/]+)/context/([^/]+)$`), (store, request) => context(store, request)],
  ['GET', new RegExp(`^${V3}/rooms/([^/]+)/joined_members$`), (store, { auth, params }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    return { joined: Object.fromEntries(joinedMembers(room).map((u) => [u, { display_name: stateEvent(room, 'm.room.member', u).content.displayname ?? null }])) };
  }],
  ['GET', new RegExp(`^${V3}/rooms/([^/]+)/event/([^/]+)$`), (store, { auth, params, token }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    const event = store.events.get(decode(params[1]));
    if (!event || event.room_id !== room.id) throw new MatrixError(404, 'M_NOT_FOUND', 'Event not found');
    return clientEvent(event, token);
  }],
  ['GET', new RegExp(`^${V3}/rooms/([^/]+)/messages$`), (store, request) => messages(store, request)],
  ['POST', new RegExp(`^${V3}/rooms/([^/]+)/read_markers$`), (store, { auth, params, body }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    const fully = body?.['m.fully_read'];
    const read = body?.['m.read'] ?? body?.['m.read.private'];
    for (const id of [fully, read]) if (id !== undefined && !store.events.has(id)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Unknown event');
    if (fully) setAccountData(store, auth.userId, 'm.fully_read', { event_id: fully }, room.id);
    if (read) setReceipt(store, room, auth.userId, read);
    return {};
  }],
  ['POST', new RegExp(`^${V3}/rooms/([^/]+)/receipt/([^/]+)/([^/]+)$`), (store, { auth, params }) => {
    const room = getRoom(store, decode(params[0]));
    mustBeJoined(room, auth.userId);
    const type = decode(params[1]);
    if (!['m.read', 'm.read.private', 'm.fully_read'].includes(type)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Unknown receipt type');
    if (type === 'm.fully_read') setAccountData(store, auth.userId, 'm.fully_read', { event_id: decode(params[2]) }, room.id);
    else setReceipt(store, room, auth.userId, decode(params[2]));
    return {};
  }],
  ['PUT', new RegExp(`^${V3}/rooms/([^/]+)/typing/([^/]+)$`), () => ({})],
  ['GET', new RegExp(`^${V3}/user/([^/]+)/account_data/([^/]+)$`), (store, { auth, params }) => {
    ownUser(auth, decode(params[0]));
    const entry = store.users.get(auth.userId).accountData.get(decode(params[1]));
    if (!entry) throw new MatrixError(404, 'M_NOT_FOUND', 'Account data not found');
    return entry.content;
  }],
  ['PUT', new RegExp(`^${V3}/user/([^/]+)/account_data/([^/]+)$`), (store, { auth, params, body }) => {
    ownUser(auth, decode(params[0]));
    setAccountData(store, auth.userId, decode(params[1]), body ?? {});
    return {};
  }],
  ['PUT', new RegExp(`^${V3}/user/([^/]+)/rooms/([^/]+)/account_data/([^/]+)$`), (store, { auth, params, body }) => {
    ownUser(auth, decode(params[0]));
    setAccountData(store, auth.userId, decode(params[2]), body ?? {}, decode(params[1]));
    return {};
  }],
  ['GET', new RegExp(`^${V3}/pushrules/?$`), (store, { auth }) => pushRules(store, auth.userId)],
  ['GET', new RegExp(`^${V3}/pushrules/global/?$`), (store, { auth }) => pushRules(store, auth.userId).global],
  ['GET', new RegExp(`^${V3}/pushrules/global/([^/]+)/([^/]+)$`), (store, { auth, params }) => findRule(store, auth.userId, params[0], decode(params[1]))],
  ['PUT', new RegExp(`^${V3}/pushrules/global/([^/]+)/([^/]+)$`), (store, { auth, params, body }) => {
    const [kind, ruleId] = [params[0], decode(params[1])];
    if (!KINDS.includes(kind)) throw new MatrixError(400, 'M_INVALID_PARAM', `Unknown rule kind ${kind}`);
    if (ruleId.startsWith('.')) throw new MatrixError(400, 'M_INVALID_PARAM', 'Default rules cannot be replaced');
    if (!Array.isArray(body?.actions)) throw new MatrixError(400, 'M_MISSING_PARAM', 'actions is needed');
    const own = store.users.get(auth.userId).rules[kind];
    const rule = { rule_id: ruleId, default: false, enabled: true, actions: body.actions };
    if (kind === 'override' || kind === 'underride') rule.conditions = body.conditions ?? [];
    if (kind === 'content') rule.pattern = String(body.pattern ?? '');
    const at = own.findIndex((r) => r.rule_id === ruleId);
    if (at >= 0) own[at] = rule;
    else own.unshift(rule);
    rulesChanged(store, auth.userId);
    return {};
  }],
  ['DELETE', new RegExp(`^${V3}/pushrules/global/([^/]+)/([^/]+)$`), (store, { auth, params }) => {
    const rule = findRule(store, auth.userId, params[0], decode(params[1]));
    if (rule.default) throw new MatrixError(400, 'M_INVALID_PARAM', 'Default rules cannot be deleted');
    const own = store.users.get(auth.userId).rules[params[0]];
    own.splice(own.findIndex((r) => r.rule_id === rule.rule_id), 1);
    rulesChanged(store, auth.userId);
    return {};
  }],
  ['PUT', new RegExp(`^${V3}/pushrules/global/([^/]+)/([^/]+)/enabled$`), (store, { auth, params, body }) => {
    const rule = findRule(store, auth.userId, params[0], decode(params[1]));
    const user = store.users.get(auth.userId);
    user.rules.enabled = { ...(user.rules.enabled ?? {}), [rule.rule_id]: body?.enabled === true };
    rulesChanged(store, auth.userId);
    return {};
  }],
  ['GET', new RegExp(`^${V3}/profile/([^/]+)$`), (store, { params }) => {
    const user = store.users.get(decode(params[0]));
    if (!user) throw new MatrixError(404, 'M_NOT_FOUND', 'Profile not found');
    return { displayname: user.displayname };
  }, { open: true }],
  ['GET', new RegExp(`^${V3}/profile/([^/]+)/displayname$`), (store, { params }) => {
    const user = store.users.get(decode(params[0]));
    if (!user) throw new MatrixError(404, 'M_NOT_FOUND', 'Profile not found');
    return { displayname: user.displayname };
  }, { open: true }],
  ['PUT', new RegExp(`^${V3}/profile/([^/]+)/displayname$`), (store, { auth, params, body }) => {
    ownUser(auth, decode(params[0]));
    if (typeof body?.displayname !== 'string') throw new MatrixError(400, 'M_BAD_JSON', 'displayname must be text');
    store.users.get(auth.userId).displayname = body.displayname;
    // Like real servers, the new name reaches every room the user is in.
    for (const room of store.rooms.values()) {
      if (membership(room, auth.userId) !== 'join') continue;
      const content = { ...stateEvent(room, 'm.room.member', auth.userId).content, displayname: body.displayname };
      appendEvent(store, room, { type: 'm.room.member', sender: auth.userId, content, state_key: auth.userId });
    }
    return {};
  }],
  ['POST', new RegExp(`^${V3}/user/([^/]+)/openid/request_token$`), (store, { auth, params }) => {
    ownUser(auth, decode(params[0]));
    store.openid ??= new Map();
    store.openid.set(`openid_${auth.token.slice(-8)}`, auth.userId);
    return { access_token: `openid_${auth.token.slice(-8)}`, token_type: 'Bearer', matrix_server_name: store.serverName, expires_in: 3600 };
  }],
];
