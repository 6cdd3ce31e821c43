// The fake homeserver keeps to the client-server API where clients rely on
// it: answer shapes and required fields, error codes, sync tokens and long
// polls, transaction ids, pagination, push rules and unread counts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHomeserver } from './server.mjs';

let hs;
before(async () => {
  hs = await startHomeserver({ quiet: true });
});
after(() => hs.close());

async function call(token, method, path, body) {
  const response = await fetch(`${hs.baseUrl}${path.startsWith('/_matrix') ? path : `/_matrix/client/v3${path}`}`, {
    method,
    headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

function register(name) {
  return call(null, 'POST', '/register', { username: name, password: 'pw', auth: { type: 'm.login.dummy' } }).then((r) => r.body);
}

const room = (id) => `/rooms/${encodeURIComponent(id)}`;
const isText = (v) => typeof v === 'string' && v.length > 0;

test('accounts: register asks for auth first, login, whoami, versions, and errors in the standard form', async () => {
  const first = await call(null, 'POST', '/register', { username: 'ada', password: 'pw' });
  assert.equal(first.status, 401);
  assert.ok(Array.isArray(first.body.flows) && isText(first.body.session));

  const ada = await register('ada');
  for (const key of ['user_id', 'access_token', 'device_id']) assert.ok(isText(ada[key]), key);
  assert.equal(ada.user_id, '@ada:127.0.0.1');
  const again = await call(null, 'POST', '/register', { username: 'ada', password: 'x', auth: { type: 'm.login.dummy' } });
  assert.deepEqual([again.status, again.body.errcode], [400, 'M_USER_IN_USE']);

  const login = await call(null, 'POST', '/login', { type: 'm.login.password', identifier: { type: 'm.id.user', user: 'ada' }, password: 'pw' });
  assert.equal(login.body.user_id, '@ada:127.0.0.1');
  assert.deepEqual((await call(login.body.access_token, 'GET', '/account/whoami')).body, { user_id: '@ada:127.0.0.1', device_id: login.body.device_id, is_guest: false });

  const versions = await call(null, 'GET', '/_matrix/client/versions');
  assert.ok(versions.body.versions.includes('v1.1') && typeof versions.body.unstable_features === 'object');

  const table = [
    [null, 'GET', '/account/whoami', 401, 'M_MISSING_TOKEN'],
    ['nope', 'GET', '/account/whoami', 401, 'M_UNKNOWN_TOKEN'],
    [ada.access_token, 'GET', '/no/such/thing', 404, 'M_UNRECOGNIZED'],
    [ada.access_token, 'GET', `${room('!missing:127.0.0.1')}/state`, 404, 'M_NOT_FOUND'],
    [null, 'POST', '/login', 403, 'M_FORBIDDEN'],
  ];
  for (const [token, method, path, status, errcode] of table) {
    const answer = await call(token, method, path, method === 'POST' ? {} : undefined);
    assert.deepEqual([answer.status, answer.body.errcode, isText(answer.body.error)], [status, errcode, true], path);
  }

  await call(login.body.access_token, 'POST', '/logout', {});
  assert.equal((await call(login.body.access_token, 'GET', '/account/whoami')).status, 401);
});

test('rooms: a direct invite, joining, sending once per transaction id, and the sender alone sees its id', async () => {
  const bob = await register('bob');
  const cleo = await register('cleo');
  const { body: created } = await call(bob.access_token, 'POST', '/createRoom', { is_direct: true, invite: [cleo.user_id], preset: 'trusted_private_chat' });
  assert.ok(created.room_id.startsWith('!'));

  const invited = (await call(cleo.access_token, 'GET', '/sync')).body;
  const stripped = invited.rooms.invite[created.room_id].invite_state.events;
  const own = stripped.find((e) => e.type === 'm.room.member' && e.state_key === cleo.user_id);
  assert.deepEqual([own.content.membership, own.content.is_direct, own.sender], ['invite', true, bob.user_id]);
  for (const e of stripped) assert.ok(isText(e.type) && typeof e.state_key === 'string' && isText(e.sender) && typeof e.content === 'object');

  assert.deepEqual((await call(cleo.access_token, 'POST', `/join/${encodeURIComponent(created.room_id)}`, {})).body, { room_id: created.room_id });
  const first = await call(bob.access_token, 'PUT', `${room(created.room_id)}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'hi' });
  const repeat = await call(bob.access_token, 'PUT', `${room(created.room_id)}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'hi' });
  assert.equal(repeat.body.event_id, first.body.event_id);

  const bobSync = (await call(bob.access_token, 'GET', '/sync')).body;
  const cleoSync = (await call(cleo.access_token, 'GET', '/sync')).body;
  const find = (sync) => sync.rooms.join[created.room_id].timeline.events.filter((e) => e.type === 'm.room.message');
  assert.equal(find(bobSync).length, 1);
  assert.equal(find(bobSync)[0].unsigned.transaction_id, 't1');
  assert.equal(find(cleoSync)[0].unsigned.transaction_id, undefined);
  for (const e of find(cleoSync)) {
    for (const key of ['event_id', 'room_id', 'sender', 'type']) assert.ok(isText(e[key]), key);
    assert.ok(Number.isInteger(e.origin_server_ts) && Number.isInteger(e.unsigned.age));
  }
  const joined = cleoSync.rooms.join[created.room_id];
  assert.ok(isText(joined.timeline.prev_batch) && typeof joined.timeline.limited === 'boolean');
  assert.deepEqual(Object.keys(joined.unread_notifications).sort(), ['highlight_count', 'notification_count']);
  assert.ok(isText(cleoSync.next_batch));

  // Someone not in the room can neither write nor read it.
  const dan = await register('dan');
  assert.equal((await call(dan.access_token, 'PUT', `${room(created.room_id)}/send/m.room.message/x`, { body: 'x' })).status, 403);
  assert.equal((await call(dan.access_token, 'POST', `/join/${encodeURIComponent(created.room_id)}`, {})).status, 403);
});

test('edits and redactions: relations pass as sent; a redaction by its sender empties the event for every later read, once per transaction id', async () => {
  const una = await register('una');
  const val = await register('val');
  const { body: created } = await call(una.access_token, 'POST', '/createRoom', { invite: [val.user_id] });
  await call(val.access_token, 'POST', `/join/${encodeURIComponent(created.room_id)}`, {});
  const path = room(created.room_id);
  const since = (await call(val.access_token, 'GET', '/sync')).body.next_batch;
  const { body: original } = await call(una.access_token, 'PUT', `${path}/send/m.room.message/o1`, { msgtype: 'm.text', body: 'Monday' });
  const relation = { rel_type: 'm.replace', event_id: original.event_id };
  await call(una.access_token, 'PUT', `${path}/send/m.room.message/e1`, { msgtype: 'm.text', body: '* Tuesday', 'm.new_content': { msgtype: 'm.text', body: 'Tuesday' }, 'm.relates_to': relation });

  // Only the sender (or a moderator) may redact.
  assert.equal((await call(val.access_token, 'PUT', `${path}/redact/${encodeURIComponent(original.event_id)}/r1`, {})).status, 403);
  const redacted = await call(una.access_token, 'PUT', `${path}/redact/${encodeURIComponent(original.event_id)}/r1`, { reason: 'typo' });
  const again = await call(una.access_token, 'PUT', `${path}/redact/${encodeURIComponent(original.event_id)}/r1`, { reason: 'typo' });
  assert.ok(isText(redacted.body.event_id));
  assert.equal(again.body.event_id, redacted.body.event_id);
  assert.equal((await call(una.access_token, 'PUT', `${path}/redact/%24nothing/r2`, {})).status, 404);

  const events = (await call(val.access_token, 'GET', `/sync?since=${since}`)).body.rooms.join[created.room_id].timeline.events;
  const [shown, edit, redaction] = events.filter((e) => e.type === 'm.room.message' || e.type === 'm.room.redaction');
  assert.deepEqual(edit.content['m.relates_to'], relation);
  assert.deepEqual([redaction.redacts, redaction.content, redaction.sender], [original.event_id, { reason: 'typo' }, una.user_id]);
  assert.deepEqual([shown.content, shown.unsigned.redacted_because.event_id], [{}, redacted.body.event_id]);
  const read = (await call(val.access_token, 'GET', `${path}/event/${encodeURIComponent(original.event_id)}`)).body;
  assert.deepEqual([read.content, read.unsigned.redacted_because.redacts], [{}, original.event_id]);
});

test('sync: a long poll wakes for a new message and answers only what came after its token', async () => {
  const eve = await register('eve');
  const fay = await register('fay');
  const { body: created } = await call(eve.access_token, 'POST', '/createRoom', { preset: 'public_chat', name: 'Hall' });
  await call(fay.access_token, 'POST', `/join/${encodeURIComponent(created.room_id)}`, {});
  const { next_batch } = (await call(fay.access_token, 'GET', '/sync')).body;

  const started = Date.now();
  const parked = new Set(hs.store.waiters);
  const waiting = call(fay.access_token, 'GET', `/sync?since=${next_batch}&timeout=20000`);
  // The poll is waiting in the server before anything is sent: the answer
  // must come from the wake, not from a poll that arrived late.
  while (![...hs.store.waiters].some((w) => !parked.has(w))) await new Promise((r) => setImmediate(r));
  await call(eve.access_token, 'PUT', `${room(created.room_id)}/send/m.room.message/a`, { msgtype: 'm.text', body: 'wake up' });
  const { body } = await waiting;
  assert.ok(Date.now() - started < 10000);
  const events = body.rooms.join[created.room_id].timeline.events;
  assert.deepEqual(events.map((e) => e.content.body), ['wake up']);
  assert.deepEqual(body.rooms.join[created.room_id].state.events, []);

  const quiet = await call(fay.access_token, 'GET', `/sync?since=${body.next_batch}&timeout=0`);
  assert.deepEqual(quiet.body.rooms.join, {});
  assert.equal((await call(fay.access_token, 'GET', '/sync?since=bogus')).status, 400);
});

test('messages: backwards pages with an end token, filtered by type and sender', async () => {
  const gus = await register('gus');
  const hal = await register('hal');
  const { body: created } = await call(gus.access_token, 'POST', '/createRoom', { preset: 'public_chat' });
  await call(hal.access_token, 'POST', `/join/${encodeURIComponent(created.room_id)}`, {});
  for (let i = 0; i < 5; i += 1) {
    const who = i % 2 ? hal : gus;
    await call(who.access_token, 'PUT', `${room(created.room_id)}/send/m.room.message/m${i}`, { msgtype: 'm.text', body: `m${i}` });
  }
  const filter = encodeURIComponent(JSON.stringify({ types: ['m.room.message'], senders: [gus.user_id] }));
  const first = (await call(hal.access_token, 'GET', `${room(created.room_id)}/messages?dir=b&limit=2&filter=${filter}`)).body;
  assert.deepEqual(first.chunk.map((e) => e.content.body), ['m4', 'm2']);
  assert.ok(isText(first.start) && isText(first.end));
  const second = (await call(hal.access_token, 'GET', `${room(created.room_id)}/messages?dir=b&limit=2&from=${first.end}&filter=${filter}`)).body;
  assert.deepEqual(second.chunk.map((e) => e.content.body), ['m0']);
  assert.equal(second.end, undefined);
  assert.equal((await call(hal.access_token, 'GET', `${room(created.room_id)}/messages?dir=x`)).status, 400);
});

test('push rules: room and override rules change what counts as unread, and a read marker clears it', async () => {
  const ivy = await register('ivy');
  const jon = await register('jon');
  const { body: created } = await call(ivy.access_token, 'POST', '/createRoom', { preset: 'public_chat' });
  const id = created.room_id;
  await call(jon.access_token, 'POST', `/join/${encodeURIComponent(id)}`, {});
  await call(ivy.access_token, 'PUT', `${room(id)}/send/m.room.message/a`, { msgtype: 'm.text', body: 'plain' });
  const mention = await call(ivy.access_token, 'PUT', `${room(id)}/send/m.room.message/b`, { msgtype: 'm.text', body: 'jon!', 'm.mentions': { user_ids: [jon.user_id] } });
  const counts = async () => (await call(jon.access_token, 'GET', '/sync')).body.rooms.join[id].unread_notifications;

  const rules = (await call(jon.access_token, 'GET', '/pushrules/')).body;
  for (const kind of ['override', 'content', 'room', 'sender', 'underride']) assert.ok(Array.isArray(rules.global[kind]), kind);
  for (const r of rules.global.override) assert.ok(isText(r.rule_id) && typeof r.default === 'boolean' && typeof r.enabled === 'boolean' && Array.isArray(r.actions));

  const table = [
    [null, { notification_count: 2, highlight_count: 1 }],
    [['room', {}], { notification_count: 1, highlight_count: 1 }],
    [['override', { conditions: [{ kind: 'event_match', key: 'room_id', pattern: id }] }], { notification_count: 0, highlight_count: 0 }],
  ];
  for (const [rule, expected] of table) {
    for (const kind of ['room', 'override']) await call(jon.access_token, 'DELETE', `/pushrules/global/${kind}/${encodeURIComponent(id)}`);
    if (rule) assert.equal((await call(jon.access_token, 'PUT', `/pushrules/global/${rule[0]}/${encodeURIComponent(id)}`, { actions: [], ...rule[1] })).status, 200);
    assert.deepEqual(await counts(), expected, JSON.stringify(rule));
  }
  const refused = await call(jon.access_token, 'DELETE', '/pushrules/global/override/.m.rule.master');
  assert.deepEqual([refused.status, refused.body.errcode], [400, 'M_INVALID_PARAM']);

  await call(jon.access_token, 'DELETE', `/pushrules/global/override/${encodeURIComponent(id)}`);
  await call(jon.access_token, 'POST', `${room(id)}/read_markers`, { 'm.fully_read': mention.body.event_id, 'm.read': mention.body.event_id });
  assert.deepEqual(await counts(), { notification_count: 0, highlight_count: 0 });
  const sync = (await call(ivy.access_token, 'GET', '/sync')).body.rooms.join[id];
  const receipt = sync.ephemeral.events.find((e) => e.type === 'm.receipt');
  assert.ok(receipt.content[mention.body.event_id]['m.read'][jon.user_id].ts > 0);
});

test('profile, account data and the OpenID token', async () => {
  const kay = await register('kay');
  await call(kay.access_token, 'PUT', `/profile/${encodeURIComponent(kay.user_id)}/displayname`, { displayname: 'Kay K' });
  assert.deepEqual((await call(null, 'GET', `/profile/${encodeURIComponent(kay.user_id)}/displayname`)).body, { displayname: 'Kay K' });
  const direct = { '@lou:127.0.0.1': ['!r:127.0.0.1'] };
  await call(kay.access_token, 'PUT', `/user/${encodeURIComponent(kay.user_id)}/account_data/m.direct`, direct);
  assert.deepEqual((await call(kay.access_token, 'GET', `/user/${encodeURIComponent(kay.user_id)}/account_data/m.direct`)).body, direct);
  const sync = (await call(kay.access_token, 'GET', '/sync')).body;
  assert.deepEqual(sync.account_data.events.find((e) => e.type === 'm.direct').content, direct);
  assert.ok(sync.account_data.events.some((e) => e.type === 'm.push_rules'));
  const other = await call(kay.access_token, 'PUT', '/user/%40someone%3A127.0.0.1/account_data/m.direct', {});
  assert.equal(other.status, 403);

  const openid = (await call(kay.access_token, 'POST', `/user/${encodeURIComponent(kay.user_id)}/openid/request_token`, {})).body;
  assert.ok(isText(openid.access_token) && openid.token_type === 'Bearer' && isText(openid.matrix_server_name) && Number.isInteger(openid.expires_in));
});

test('lazy-loaded members: a sync carries only the senders\' memberships, once; /members, /messages and /context fill in', async () => {
  const [mia, ned, oli, pam] = await Promise.all(['mia', 'ned', 'oli', 'pam'].map(register));
  const { body: created } = await call(mia.access_token, 'POST', '/createRoom', { preset: 'public_chat', name: 'Crowd' });
  const id = created.room_id;
  for (const who of [ned, oli, pam]) await call(who.access_token, 'POST', `/join/${encodeURIComponent(id)}`, {});
  const sent = [];
  for (const [i, who] of [ned, ned, oli].entries()) {
    sent.push((await call(who.access_token, 'PUT', `${room(id)}/send/m.room.message/l${i}`, { msgtype: 'm.text', body: `l${i}` })).body.event_id);
  }
  const filter = (limit, lazy = true) => encodeURIComponent(JSON.stringify({ room: { timeline: { limit }, state: { lazy_load_members: lazy } } }));
  const memberKeys = (entry) => entry.state.events.filter((e) => e.type === 'm.room.member').map((e) => e.state_key).sort();

  const first = (await call(pam.access_token, 'GET', `/sync?filter=${filter(3)}`)).body;
  const joined = first.rooms.join[id];
  assert.deepEqual(memberKeys(joined), [ned.user_id, oli.user_id, pam.user_id].sort());
  assert.ok(joined.state.events.some((e) => e.type === 'm.room.name'));
  assert.equal(joined.summary['m.joined_member_count'], 4);
  assert.deepEqual(joined.summary['m.heroes'], [mia.user_id, ned.user_id, oli.user_id].sort());

  // A sender already sent to this device isn't sent again; a new one is.
  await call(ned.access_token, 'PUT', `${room(id)}/send/m.room.message/l3`, { msgtype: 'm.text', body: 'l3' });
  await call(mia.access_token, 'PUT', `${room(id)}/send/m.room.message/l4`, { msgtype: 'm.text', body: 'l4' });
  const next = (await call(pam.access_token, 'GET', `/sync?filter=${filter(3)}&since=${first.next_batch}`)).body;
  // Nothing else of the room's state comes again: it hasn't changed.
  assert.deepEqual(next.rooms.join[id].state.events.map((e) => [e.type, e.state_key]), [['m.room.member', mia.user_id]]);
  // Without lazy loading every member comes at once.
  assert.equal(memberKeys((await call(pam.access_token, 'GET', `/sync?filter=${filter(1, false)}`)).body.rooms.join[id]).length, 4);

  const members = (query) => call(pam.access_token, 'GET', `${room(id)}/members${query}`).then((r) => r.body.chunk.map((e) => e.state_key).sort());
  await call(oli.access_token, 'POST', `${room(id)}/leave`, {});
  assert.deepEqual(await members(''), [mia, ned, oli, pam].map((u) => u.user_id).sort());
  assert.deepEqual(await members('?not_membership=leave'), [mia, ned, pam].map((u) => u.user_id).sort());
  assert.deepEqual(await members(`?at=${first.next_batch}&membership=join`), [mia, ned, oli, pam].map((u) => u.user_id).sort());

  const lazy = encodeURIComponent(JSON.stringify({ lazy_load_members: true }));
  const page = (await call(pam.access_token, 'GET', `${room(id)}/messages?dir=b&limit=2&from=${first.rooms.join[id].timeline.prev_batch}&filter=${lazy}`)).body;
  assert.deepEqual(page.chunk.map((e) => e.state_key), [pam.user_id, oli.user_id]);
  assert.deepEqual(page.state.map((e) => e.state_key).sort(), [oli.user_id, pam.user_id].sort());

  // The context's start token pages back from just before the event, leaving nothing out.
  const around = (await call(pam.access_token, 'GET', `${room(id)}/context/${encodeURIComponent(sent[2])}?limit=0&filter=${lazy}`)).body;
  assert.equal(around.event.event_id, sent[2]);
  assert.deepEqual([around.events_before, around.events_after], [[], []]);
  const back = (await call(pam.access_token, 'GET', `${room(id)}/messages?dir=b&limit=2&from=${around.start}`)).body;
  assert.deepEqual(back.chunk.map((e) => e.event_id), [sent[1], sent[0]]);
});

test('sync filters: rooms, and event types by list or wildcard, in each part of the answer', async () => {
  const [quin, rex] = await Promise.all(['quin', 'rex'].map(register));
  const made = await Promise.all(['One', 'Two'].map((name) => call(quin.access_token, 'POST', '/createRoom', { preset: 'public_chat', name })));
  const [one, two] = made.map((r) => r.body.room_id);
  await call(rex.access_token, 'POST', `/join/${encodeURIComponent(one)}`, {});
  await call(rex.access_token, 'PUT', `${room(one)}/send/m.room.message/f1`, { msgtype: 'm.text', body: 'hi' });
  await call(quin.access_token, 'PUT', '/user/' + encodeURIComponent(quin.user_id) + '/account_data/m.direct', {});
  const sync = (filter) => call(quin.access_token, 'GET', `/sync?filter=${encodeURIComponent(JSON.stringify(filter))}`).then((r) => r.body);
  const nothing = { not_types: ['*'] };

  const narrowed = await sync({ account_data: nothing, room: { rooms: [one], timeline: { types: ['m.room.message'] }, state: { types: ['m.room.*'], not_types: ['m.room.member'] }, ephemeral: nothing } });
  assert.deepEqual(Object.keys(narrowed.rooms.join), [one]);
  const entry = narrowed.rooms.join[one];
  assert.deepEqual(entry.timeline.events.map((e) => e.content.body), ['hi']);
  assert.ok(entry.state.events.some((e) => e.type === 'm.room.name') && entry.state.events.every((e) => e.type !== 'm.room.member'));
  assert.deepEqual([narrowed.account_data.events, entry.ephemeral.events], [[], []]);
  assert.equal(entry.unread_notifications.notification_count, 1);

  const whole = await sync({ room: { not_rooms: [one] } });
  assert.ok(two in whole.rooms.join && !(one in whole.rooms.join));
  assert.ok(whole.account_data.events.some((e) => e.type === 'm.direct'));
});
