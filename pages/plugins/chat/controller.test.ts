// The chat connection against the fake door and the fake homeserver, with the
// real Matrix library.
import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { activeEdition } from '../../src/plugin-api';
// @ts-expect-error the fake is plain JavaScript
import { addUser, appendEvent, createRoom, getRoom, join, leave } from '../../../tests/fakes/matrix/store.mjs';
import { markRead, openPerson, readMarkerEvery, roomCandidates, send, setDraft, setLevel, startConversation } from './actions';
import { alertText } from './alerts';
import { CHAT_ENDED, CHAT_FAILED, CHAT_TOO_SLOW, CHAT_UNREACHABLE, ChatController, openLimit } from './controller';
import { notAnAddress } from './failures';
import { TOO_LONG } from './mentions';
import { until, useChatFakes } from './testChat';
import { FIRST_TIMELINE } from './timeline';

const fakes = useChatFakes();
let chat: ChatController;

afterEach(async () => {
  await chat?.signOut();
});

async function openChat(name = 'Ada') {
  const session = await fakes.signedIn(name);
  chat = new ChatController();
  await chat.show(session);
  await until(() => chat.state.connection === 'ready' && chat.state.openRoomId, 'chat is ready in a room');
  return session;
}

const FIRST_ROOM = 'vantle.matrix.first-room.v1';

/** Puts `around` in the way of the library's own whole first sync (not the room read ahead, nor the syncs after it). */
function aroundWholeSync(around: (ask: () => Promise<Response>, signal: AbortSignal | null | undefined) => Promise<Response>) {
  const realFetch = globalThis.fetch;
  const seen = { asked: false };
  vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input instanceof Request ? input.url : input));
    const whole = url.pathname.endsWith('/sync') && !url.searchParams.has('since') && !url.searchParams.get('filter')?.includes('"rooms"');
    if (!whole) return realFetch(input, init);
    seen.asked = true;
    return around(() => realFetch(input, init), init?.signal);
  });
  return seen;
}

/** A kept login opened again with last time's first room read ahead, the whole first sync going through `around`. */
async function reopenAhead(session: string, around: Parameters<typeof aroundWholeSync>[0]) {
  await until(() => localStorage.getItem(FIRST_ROOM), 'the first room is kept');
  chat.client!.stopClient();
  const whole = aroundWholeSync(around);
  chat = new ChatController();
  await chat.show(session);
  await until(() => chat.state.connection === 'ready' && whole.asked, 'ready in the room read ahead');
}

const serviceCalls = async () => ((await fakes.door('log')) as { path: string }[]).filter((r) => r.path.endsWith('/pair/matrix'));

describe('opening chat', () => {
  it('opens through the service into the members room, keeping the token only in the secret store', async () => {
    await openChat();
    expect(chat.state.openRoomId).toBe(fakes.homeserver!.membersRoom);
    expect(chat.state.userId).toBe('@u-ada:127.0.0.1');
    const stored = JSON.parse(localStorage.getItem('vantle.matrix.session.v1')!);
    expect(stored).toEqual({ baseUrl: fakes.homeserver!.baseUrl, userId: '@u-ada:127.0.0.1' });
    expect(fakes.secrets.get('key.matrix.token')).toMatch(/^syt_/);
  });

  it('connects again from the stored login without asking the service, and sign-out forgets it and every draft', async () => {
    const session = await openChat();
    const token = fakes.secrets.get('key.matrix.token');
    // Once the whole first sync is in, the room to open next time is known.
    await until(() => localStorage.getItem('vantle.matrix.first-room.v1'), 'the first room is kept');
    chat.client!.stopClient();
    chat = new ChatController();
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'connected again');
    expect(await serviceCalls()).toHaveLength(1);
    expect(fakes.secrets.get('key.matrix.token')).toBe(token);
    // The room it opened in was read ahead of the first sync, by itself.
    const roomId = chat.state.openRoomId!;
    expect(JSON.parse(localStorage.getItem('vantle.matrix.first-room.v1')!)).toEqual({ userId: '@u-ada:127.0.0.1', roomId });
    const ahead = fakes.homeserver!.log.filter((r) => r.path.endsWith('/sync') && r.query.includes(encodeURIComponent(`"rooms":["${roomId}"]`)));
    expect(ahead).toHaveLength(2);

    setDraft(chat, chat.state.openRoomId!, 'half a thought');
    expect(localStorage.getItem('vantle.matrix.drafts.v1')).toContain('half a thought');
    await chat.signOut();
    expect(localStorage.getItem('vantle.matrix.session.v1')).toBeNull();
    expect(localStorage.getItem('vantle.matrix.drafts.v1')).toBeNull();
    expect(localStorage.getItem('vantle.matrix.first-room.v1')).toBeNull();
    expect(fakes.secrets.has('key.matrix.token')).toBe(false);
    expect(chat.state).toMatchObject({ connection: 'loggedout', openRoomId: null, rooms: [], people: [], drafts: {} });
    // The homeserver no longer accepts the token.
    const whoami = await fetch(`${fakes.homeserver!.baseUrl}/_matrix/client/v3/account/whoami`, { headers: { Authorization: `Bearer ${token}` } });
    expect(whoami.status).toBe(401);
  });

  it('takes up the room read as chat was asked for, asking the homeserver for it once', async () => {
    const session = await openChat();
    await until(() => localStorage.getItem(FIRST_ROOM), 'the first room is kept');
    const roomId = JSON.parse(localStorage.getItem(FIRST_ROOM)!).roomId as string;
    const aheadReads = () => fakes.homeserver!.log.filter((r) => r.path.endsWith('/sync') && r.query.includes(encodeURIComponent(`"rooms":["${roomId}"]`))).length;
    const before = aheadReads();
    chat.client!.stopClient();
    chat = new ChatController();
    chat.readAheadForOpening();
    await until(() => aheadReads() === before + 1, 'the room read as chat is asked for');
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'connected again');
    expect(chat.state.openRoomId).toBe(roomId);
    expect(aheadReads()).toBe(before + 1);
  });

  it('keeps the room the service named to read ahead next time when chat closes before the whole first sync is in', async () => {
    // The whole first sync never comes in this session.
    aroundWholeSync((_ask, signal) => new Promise((_, reject) => signal?.addEventListener('abort', () => reject(new DOMException('stopped', 'AbortError')))));
    const session = await openChat();
    const roomId = fakes.homeserver!.membersRoom!;
    expect(JSON.parse(localStorage.getItem(FIRST_ROOM)!)).toEqual({ userId: '@u-ada:127.0.0.1', roomId });
    chat.client!.stopClient();
    vi.unstubAllGlobals();
    chat = new ChatController();
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'connected again');
    // Started from that room alone, not from the whole account.
    const ahead = fakes.homeserver!.log.filter((r) => r.path.endsWith('/sync') && r.query.includes(encodeURIComponent(`"rooms":["${roomId}"]`)));
    expect(ahead).toHaveLength(2);
  });

  it('shows the first room\'s messages from the first sync while the library still takes it in, and the full screen once ready', async () => {
    const bob = fakes.member('bob', 'Bob');
    const roomId = fakes.homeserver!.membersRoom!;
    await bob.call('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'morning @Ada', 'm.mentions': { user_ids: ['@u-ada:127.0.0.1'] } });
    const session = await fakes.signedIn('Ada');
    chat = new ChatController();
    const seen: { connection: string; preview: typeof chat.state.preview }[] = [];
    chat.subscribe(() => seen.push({ connection: chat.state.connection, preview: chat.state.preview }));
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'chat is ready');

    const shown = seen.find((s) => s.preview)!;
    expect(shown.connection).toBe('connecting');
    expect(shown.preview).toMatchObject({ roomId, name: 'Members' });
    expect(shown.preview!.messages.map((m) => [m.name, m.body, m.forMe])).toEqual([['Bob', 'morning @Ada', true]]);
    // It stands in only until the library is ready, which then shows the same room.
    expect(seen.findIndex((s) => s.preview) < seen.findIndex((s) => s.connection === 'ready')).toBe(true);
    expect(chat.state.preview).toBeNull();
    expect(chat.state.openRoomId).toBe(roomId);
    expect(chat.state.messages.at(-1)).toMatchObject(shown.preview!.messages[0]);
  });

  it('is ready in its first room while a large account\'s other rooms come in slices, each with its counts, raising no alert for what was there before', async () => {
    const store = fakes.homeserver!.store;
    const ada = fakes.homeserver!.provision('u-ada', 'Ada').user_id;
    const bob = fakes.member('bob', 'Bob');
    const ids: string[] = [];
    for (let r = 1; r <= 60; r += 1) {
      const room = createRoom(store, ada, { name: `Room ${String(r).padStart(2, '0')}`, preset: 'public_chat' });
      join(store, room, bob.userId);
      for (let m = 0; m < r % 3; m += 1) appendEvent(store, room, { type: 'm.room.message', sender: bob.userId, content: { msgtype: 'm.text', body: `old ${m}` } });
      ids.push(room.id);
    }
    const late = getRoom(store, ids[59]);
    appendEvent(store, late, { type: 'm.room.message', sender: bob.userId, content: { msgtype: 'm.text', body: 'Ada, look', 'm.mentions': { user_ids: [ada] } } });
    localStorage.setItem('vantle.chat.alerts.v1', JSON.stringify('on'));
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    const session = await fakes.signedIn('Ada');
    chat = new ChatController();
    let roomsWhenReady = -1;
    chat.subscribe(() => {
      if (chat.state.connection === 'ready' && roomsWhenReady < 0) roomsWhenReady = chat.client!.getRooms().length;
    });
    await chat.show(session);
    await until(() => chat.state.rooms.length === 61, 'every room is listed');

    expect(roomsWhenReady).toBeGreaterThan(0);
    expect(roomsWhenReady).toBeLessThan(61);
    expect(chat.state.openRoomId).toBe(fakes.homeserver!.membersRoom);
    const listed = new Map(chat.state.rooms.map((r) => [r.id, r]));
    ids.forEach((id, i) => expect(listed.get(id)!.unread).toBe(((i + 1) % 3) + (i === 59 ? 1 : 0)));
    expect(listed.get(ids[59])!.mentions).toBe(1);
    expect(fakes.shown).toEqual([]);
    // Syncing goes on from the end of the first sync: news in a room that came late is news.
    await bob.call('PUT', `/rooms/${encodeURIComponent(ids[58])}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'new here' });
    await until(() => fakes.shown.length, 'an alert was shown');
    expect(fakes.shown).toEqual([{ title: 'Bob in Room 59', body: 'new here' }]);
    // The lists are read again at their own pace, maybe after the alert.
    await until(() => chat.state.rooms.find((r) => r.id === ids[58])!.unread === listed.get(ids[58])!.unread + 1, 'the room counts the message');
  });

  it('lists every room of a large account from its first sync while the library takes them in, counts them in, and hands a room opened meanwhile over next', async () => {
    const store = fakes.homeserver!.store;
    const ada = fakes.homeserver!.provision('u-ada', 'Ada').user_id;
    const ids = Array.from({ length: 80 }, (_, r) => createRoom(store, ada, { name: `Room ${String(r + 1).padStart(2, '0')}`, preset: 'public_chat' }).id);
    const last = ids.at(-1)!;
    const session = await fakes.signedIn('Ada');
    chat = new ChatController();
    const seen: { listed: number; count: unknown; known: number }[] = [];
    let knownWhenLastCame = -1;
    chat.subscribe(() => {
      const client = chat.client;
      if (chat.state.connection !== 'ready' || !client) return;
      // Once the whole first sync is in (the members room, read ahead, came first).
      if (!seen.length && chat.state.roomsCount?.of && chat.state.rooms.length > 1) {
        seen.push({ listed: chat.state.rooms.length, count: chat.state.roomsCount, known: client.getRooms().length });
        queueMicrotask(() => chat.openRoom(last));
      }
      if (knownWhenLastCame < 0 && client.getRoom(last)) knownWhenLastCame = client.getRooms().length;
    });
    await chat.show(session);
    await until(() => !chat.state.roomsComing && chat.client!.getRooms().length === 81, 'every room is in');
    // Every room listed as soon as the whole first sync is in, though the library has few of them.
    expect(seen[0].listed).toBe(81);
    expect(seen[0].known).toBeLessThan(10);
    expect(seen[0].count).toMatchObject({ of: 81 });
    // The room opened meanwhile came next, ahead of the slices before it.
    expect(knownWhenLastCame).toBeLessThanOrEqual(seen[0].known + 1);
    expect(chat.state.openRoomId).toBe(last);
    expect(chat.state.roomsCount).toBeNull();
    expect(chat.state.rooms.map((r) => r.name)).toEqual(['Members', ...ids.map((_, r) => `Room ${String(r + 1).padStart(2, '0')}`)]);
  });

  it('opens the first room by name from a kept login though last time\'s first room was read ahead', async () => {
    const session = await openChat();
    await until(() => localStorage.getItem('vantle.matrix.first-room.v1'), 'the first room is kept');
    const store = fakes.homeserver!.store;
    const zed = createRoom(store, chat.state.userId, { name: 'Zed', preset: 'public_chat' });
    localStorage.setItem('vantle.matrix.first-room.v1', JSON.stringify({ userId: chat.state.userId, roomId: zed.id }));
    chat.client!.stopClient();
    chat = new ChatController();
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'connected again');
    await until(() => chat.state.openRoomId === fakes.homeserver!.membersRoom, 'the members room opened');
    expect(JSON.parse(localStorage.getItem('vantle.matrix.first-room.v1')!).roomId).toBe(fakes.homeserver!.membersRoom);
  });

  it('keeps no room to read ahead when chat is signed out while the whole first sync is on its way', async () => {
    const session = await openChat();
    let release!: () => void;
    const released = new Promise<void>((r) => (release = r));
    let ended = '';
    await reopenAhead(session, async (ask, signal) => {
      try {
        // The answer is here, but reaches the page only after signing out.
        const body = await (await ask()).text();
        await new Promise<void>((resolve, reject) => {
          const stop = () => reject(new DOMException('stopped', 'AbortError'));
          if (signal?.aborted) stop();
          signal?.addEventListener('abort', stop);
          void released.then(resolve);
        });
        ended = 'answered';
        return new Response(body, { status: 200, headers: { 'Content-Type': 'application/json' } });
      } catch (e) {
        ended = 'stopped';
        throw e;
      }
    });
    await chat.signOut();
    release();
    await until(() => ended, 'the whole first sync ended');
    // Reading the answer takes only promise steps: after one task it has had its chance to be kept.
    await new Promise((r) => setTimeout(r, 0));
    expect(localStorage.getItem(FIRST_ROOM)).toBeNull();
  });

  it.each([
    ['for another member', { userId: '@someone-else:127.0.0.1' }],
    ['without its member, as kept before', {}],
  ])('does not read ahead a room kept %s', async (_, whose) => {
    const session = await openChat();
    const roomId = fakes.homeserver!.membersRoom;
    localStorage.setItem(FIRST_ROOM, JSON.stringify('userId' in whose ? { ...whose, roomId } : roomId));
    chat.client!.stopClient();
    const before = fakes.homeserver!.log.length;
    chat = new ChatController();
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'connected again');
    const since = fakes.homeserver!.log.slice(before);
    expect(since.filter((r) => r.path.endsWith('/sync') && r.query.includes(encodeURIComponent('"rooms":[')))).toEqual([]);
  });

  it('hands the library the leave of the room read ahead when the member left it before the whole first sync', async () => {
    const session = await openChat();
    const store = fakes.homeserver!.store;
    const roomId = fakes.homeserver!.membersRoom!;
    const zed = createRoom(store, chat.state.userId, { name: 'Zed', preset: 'public_chat' });
    await reopenAhead(session, async (ask) => {
      // Left on another device just before the whole first sync is answered.
      leave(store, getRoom(store, roomId), chat.state.userId ?? '@u-ada:127.0.0.1');
      return ask();
    });
    // The library takes in a leave after the joined rooms of the same answer.
    await until(() => chat.state.rooms.map((r) => r.id).join() === zed.id, 'the room left is no longer listed');
    expect(chat.client!.getRoom(roomId)!.getMyMembership()).toBe('leave');
    await until(() => chat.state.openRoomId === zed.id, 'the first room by name opens');
  });

  it('stops the client it started meanwhile when the login could not be stored', async () => {
    const session = await fakes.signedIn();
    const ipc = window.__VANTLE_IPC__!;
    const invoke = ipc.invoke.bind(ipc);
    vi.spyOn(ipc, 'invoke').mockImplementation(async (command: string, args: unknown) => {
      if (command === 'secret_set') throw new Error('The keyring is locked.');
      return invoke(command, args);
    });
    chat = new ChatController();
    await chat.show(session);
    await until(() => chat.state.connection === 'loggedout', 'chat gave up');
    expect(chat.state.error).toBe('The keyring is locked.');
    expect(chat.client).toBeNull();
    expect(localStorage.getItem('vantle.matrix.session.v1')).toBeNull();
  });

  it.each([
    ['uses the login read ahead while the window was idle', false, 1],
    ['does not use a login read ahead that was forgotten since, and opens through the service', true, 2],
  ])('%s', async (_, forgotten, opened) => {
    const session = await openChat();
    chat.client!.stopClient();
    const invoke = vi.spyOn(window.__VANTLE_IPC__!, 'invoke');
    const secretReads = () => invoke.mock.calls.filter(([command]) => command === 'secret_get').length;
    chat = new ChatController();
    chat.readLoginAhead();
    await until(() => secretReads() === 1, 'the login was read ahead');
    if (forgotten) localStorage.removeItem('vantle.matrix.session.v1');
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'connected');
    expect(secretReads()).toBe(1);
    expect(await serviceCalls()).toHaveLength(opened);
  });

  it('says so when the first sync fails, keeping the server\'s words for the details, and leaves the stored login for another try', async () => {
    const session = await fakes.signedIn();
    await fakes.hs('script', { method: 'GET', path: '/_matrix/client/v3/sync', status: 500, body: { errcode: 'M_UNKNOWN', error: 'The server is having a bad day.' }, times: 50 });
    chat = new ChatController();
    await chat.show(session);
    await until(() => chat.state.connection === 'loggedout', 'the connection gave up');
    expect(chat.state).toMatchObject({ stalled: 'failed', error: CHAT_FAILED, details: 'The server is having a bad day.' });
    expect(chat.client).toBeNull();
    expect(localStorage.getItem('vantle.matrix.session.v1')).not.toBeNull();
  });

  it('keeps a returning member\'s login when the homeserver is down, says it can\'t be reached, and connects on Try again once it is back', async () => {
    const session = await openChat();
    chat.client!.stopClient();
    const { port } = new URL(fakes.homeserver!.baseUrl);
    const before = fakes.homeserver!;
    await before.close();
    chat = new ChatController();
    await chat.show(session);
    expect(chat.state).toMatchObject({ connection: 'loggedout', stalled: 'unreachable', error: CHAT_UNREACHABLE, notOpen: false });
    expect(chat.state.details).toMatch(/^No answer from http:\/\/127\.0\.0\.1:\d+\.$/);
    expect(chat.client).toBeNull();
    expect(localStorage.getItem('vantle.matrix.session.v1')).not.toBeNull();
    expect(await serviceCalls()).toHaveLength(1);

    // The same server back on its port, knowing the login again.
    const { startHomeserver } = await import('../../../tests/fakes/matrix/server.mjs' as string);
    fakes.homeserver = await startHomeserver({ port: Number(port), quiet: true });
    const stored = JSON.parse(localStorage.getItem('vantle.matrix.session.v1')!);
    const login = fakes.homeserver!.provision('u-ada', 'Ada');
    fakes.secrets.set('key.matrix.token', login.access_token);
    expect(stored.userId).toBe(login.user_id);
    await chat.retry();
    await until(() => chat.state.connection === 'ready', 'connected again');
    expect(chat.state).toMatchObject({ stalled: null, error: '', details: '' });
    expect(await serviceCalls()).toHaveLength(1);
  });

  it('waits for a slow server up to the limit, then fails in place keeping the login, and opens on Try again', async () => {
    const session = await openChat();
    chat.client!.stopClient();
    fakes.homeserver!.delay(60_000);
    const limit = openLimit.ms;
    openLimit.ms = 500;
    onTestFinished(() => {
      openLimit.ms = limit;
    });
    chat = new ChatController();
    const shown = chat.show(session);
    // A returning member is connecting from the first moment, never asked to open chat for the first time.
    expect(chat.state).toMatchObject({ connection: 'connecting', returning: true });
    await shown;
    expect(chat.state).toMatchObject({ connection: 'loggedout', stalled: 'unreachable', error: CHAT_TOO_SLOW, returning: true });
    expect(chat.client).toBeNull();
    expect(localStorage.getItem('vantle.matrix.session.v1')).not.toBeNull();

    fakes.homeserver!.delay(0);
    openLimit.ms = limit;
    await chat.retry();
    await until(() => chat.state.connection === 'ready', 'connected again');
    expect(chat.state).toMatchObject({ stalled: null, error: '' });
    expect(await serviceCalls()).toHaveLength(1);
  });

  it('ends chat when the member signs out of the app', async () => {
    await openChat();
    window.dispatchEvent(new CustomEvent('vantle:identity', { detail: { signedOut: 'old-session' } }));
    await until(() => chat.state.connection === 'loggedout' && !fakes.secrets.has('key.matrix.token'), 'chat ended');
    expect(chat.client).toBeNull();
    expect(localStorage.getItem('vantle.matrix.session.v1')).toBeNull();
  });

  it('moves a token an older record kept in local storage into the secret store', async () => {
    const session = await fakes.signedIn();
    const login = fakes.homeserver!.provision('u-ada', 'Ada');
    localStorage.setItem('vantle.matrix.session.v1', JSON.stringify({ baseUrl: fakes.homeserver!.baseUrl, accessToken: login.access_token, userId: login.user_id }));
    chat = new ChatController();
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'connected');
    expect(localStorage.getItem('vantle.matrix.session.v1')).not.toContain(login.access_token);
    expect(fakes.secrets.get('key.matrix.token')).toBe(login.access_token);
    expect(await serviceCalls()).toHaveLength(0);
  });

  it('forgets a stored login the homeserver rejects and opens chat through the service instead', async () => {
    const session = await fakes.signedIn();
    localStorage.setItem('vantle.matrix.session.v1', JSON.stringify({ baseUrl: fakes.homeserver!.baseUrl, userId: '@u-ada:127.0.0.1' }));
    fakes.secrets.set('key.matrix.token', 'syt_long_gone');
    chat = new ChatController();
    await chat.show(session);
    await until(() => chat.state.connection === 'ready', 'connected through the service');
    expect(await serviceCalls()).toHaveLength(1);
    expect(fakes.secrets.get('key.matrix.token')).not.toBe('syt_long_gone');
  });

  it.each([
    ['a server not running yet', { status: 503, body: { notOpen: true, error: 'not yet' } }, { notOpen: true, error: '' }],
    ['a 503 without the service saying so', { status: 503, body: { error: 'The door is busy.' } }, { notOpen: false, error: 'The door is busy.' }],
    ['a 503 without words', { status: 503, body: { notOpen: 'yes' } }, { notOpen: false, error: 'Chat did not open (503).' }],
    ['a failure with its own words', { status: 500, body: { error: 'The door is closed for repairs.' } }, { notOpen: false, error: 'The door is closed for repairs.' }],
    ['a failure without words', { status: 502, body: {} }, { notOpen: false, error: 'Chat did not open (502).' }],
    ['an answer without a token', { status: 200, body: { baseUrl: 'x' } }, { notOpen: false, error: 'Chat did not open (200).' }],
  ])('shows %s in place', async (_, answer, expected) => {
    const session = await fakes.signedIn();
    await fakes.door('script', { path: '/api/sarnic/app/pair/matrix', times: 1, ...answer });
    chat = new ChatController();
    await chat.show(session);
    expect(chat.state).toMatchObject({ connection: 'loggedout', ...expected });
    expect(localStorage.getItem('vantle.matrix.session.v1')).toBeNull();
  });

  it('reports a rejected app session to the identity', async () => {
    const session = await fakes.signedIn();
    await fakes.door('script', { path: '/api/sarnic/app/pair/matrix', times: 1, status: 401, body: { error: 'no' } });
    const rejected = vi.fn();
    window.addEventListener('vantle:session-rejected', (e) => rejected((e as CustomEvent).detail));
    chat = new ChatController();
    await chat.show(session);
    expect(rejected).toHaveBeenCalledWith({ session });
    expect(chat.state).toMatchObject({ connection: 'loggedout', error: '' });
  });
});

describe('rooms and people', () => {
  it('lists people from the rooms without the recorder bot, and direct conversations by their person', async () => {
    activeEdition.callRecorder = '@recorder:127.0.0.1';
    onTestFinished(() => {
      delete activeEdition.callRecorder;
    });
    await openChat();
    const bob = fakes.member('bob', 'Bob');
    fakes.member('recorder', 'Recorder');
    const { room_id } = await bob.call<{ room_id: string }>('POST', '/createRoom', { is_direct: true, invite: ['@u-ada:127.0.0.1'], preset: 'trusted_private_chat' });
    await until(() => chat.state.people.find((p) => p.roomId === room_id), 'the invite arrived');

    const people = chat.state.people;
    expect(people.map((p) => p.userId)).not.toContain('@recorder:127.0.0.1');
    // The door's bridge account made the members room, and is no one to talk to.
    expect(chat.client!.getRoom(fakes.homeserver!.membersRoom!)!.getMember('@tovrin_appservice:127.0.0.1')?.membership).toBe('join');
    expect(people.map((p) => p.userId)).not.toContain('@tovrin_appservice:127.0.0.1');
    expect(people[0]).toMatchObject({ userId: '@bob:127.0.0.1', name: 'Bob', invited: true, roomId: room_id });
    expect(chat.state.rooms.map((r) => r.id)).toEqual([fakes.homeserver!.membersRoom]);

    // Accepting the invite joins it and records it as a direct conversation.
    expect(await openPerson(chat, people[0])).toBe('');
    expect(chat.state.openRoomId).toBe(room_id);
    await until(() => chat.client!.getAccountData('m.direct' as never)?.getContent()['@bob:127.0.0.1']?.includes(room_id), 'm.direct has the room');
    await until(() => chat.state.people.find((p) => p.userId === '@bob:127.0.0.1' && !p.invited), 'bob is no longer an invite');
  });

  it('reads the people whole a few times while many rooms\' members come one room after another, and lists them all at the end', async () => {
    const store = fakes.homeserver!.store;
    const ada = fakes.homeserver!.provision('u-ada', 'Ada').user_id;
    const rooms = 40;
    for (let r = 1; r <= rooms; r += 1) {
      // Each guest is known only once the room's members are read: none of them wrote.
      const room = createRoom(store, ada, { name: `Room ${r}`, preset: 'public_chat' });
      join(store, room, addUser(store, `guest${r}`, { displayname: `Guest ${r}` }));
      for (let m = 0; m <= FIRST_TIMELINE; m += 1) appendEvent(store, room, { type: 'm.room.message', sender: ada, content: { msgtype: 'm.text', body: `${m}` } });
    }
    await openChat();
    await until(() => chat.state.rooms.length === rooms + 1, 'every room is in');
    const lists = new Set([chat.state.people]);
    onTestFinished(chat.subscribe(() => lists.add(chat.state.people)));
    chat.wantPeople();
    await until(() => chat.state.people.filter((p) => p.name.startsWith('Guest')).length === rooms, 'every guest is listed');
    expect(lists.size).toBeLessThan(rooms / 4);
  });

  it('reads the members of a room that arrives once the people are wanted', async () => {
    const store = fakes.homeserver!.store;
    await openChat();
    const ada = chat.state.userId!;
    chat.wantPeople();
    // A room joined later whose guest never wrote: only reading its members names him.
    const room = createRoom(store, ada, { name: 'Later', preset: 'public_chat' });
    join(store, room, addUser(store, 'quiet', { displayname: 'Quiet Guest' }));
    for (let m = 0; m <= FIRST_TIMELINE; m += 1) appendEvent(store, room, { type: 'm.room.message', sender: ada, content: { msgtype: 'm.text', body: `${m}` } });
    await until(() => chat.state.rooms.some((r) => r.name === 'Later'), 'the room arrives');
    await until(() => chat.state.people.some((p) => p.name === 'Quiet Guest'), 'its quiet guest is listed');
  });

  it('reaches every member of a 500-member room for the people list and mentions, though the sync carries only who wrote', async () => {
    fakes.member('bob', 'Bob');
    const store = fakes.homeserver!.store;
    const room = getRoom(store, fakes.homeserver!.membersRoom);
    for (let i = 1; i <= 497; i += 1) join(store, room, addUser(store, `member${i}`, { displayname: `Member ${i}` }));
    await openChat();
    const roomId = chat.state.openRoomId!;
    // Everyone but Ada and the room's own service account: Bob and the 497.
    await until(() => chat.state.people.length === 498, 'every member is listed');
    expect(chat.state.people.map((p) => p.name)).toContain('Member 497');
    const candidates = roomCandidates(chat.client, roomId);
    expect(candidates).toHaveLength(498);
    expect(candidates.find((c) => c.userId === '@member250:127.0.0.1')?.name).toBe('Member 250');

    const log = fakes.homeserver!.log;
    const filter = log.find((r) => r.method === 'POST' && r.path.endsWith('/filter'))?.body as { room?: { state?: { lazy_load_members?: boolean } } };
    expect(filter.room?.state?.lazy_load_members).toBe(true);
    expect(log.some((r) => r.path === `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/members`)).toBe(true);
  });

  it('starts a conversation by address, and says why it could not: not an address, or nobody has it', async () => {
    await openChat();
    fakes.member('cleo', 'Cleo');
    expect(await startConversation(chat, 'cleo@127.0.0.1')).toBe(notAnAddress('127.0.0.1'));
    expect(notAnAddress('127.0.0.1')).toBe('Could not start the conversation: that is not a chat address. Addresses look like @alice:127.0.0.1.');
    expect(await startConversation(chat, '@nobody:127.0.0.1')).toBe(
      'Could not start the conversation: nobody has the address @nobody:127.0.0.1. Check it and try again.',
    );
    expect(await startConversation(chat, '@cleo:127.0.0.1')).toBe('');
    const roomId = chat.state.openRoomId!;
    expect(chat.state.direct.get(roomId)).toBe('@cleo:127.0.0.1');
    expect(chat.state.rooms.map((r) => r.id)).not.toContain(roomId);
  });
});

describe('sending', () => {
  it('mentions only the longer name when one name starts another, with a link to each person mentioned', async () => {
    await openChat();
    fakes.member('ann', 'Ann');
    const anna = fakes.member('anna', 'Anna');
    fakes.member('tovrin_appservice', 'Bridge');
    const roomId = chat.state.openRoomId!;
    await until(() => chat.client!.getRoom(roomId)!.getJoinedMembers().length >= 4, 'everyone is in the room');

    expect(await send(chat, '  Hi @Anna & <friends>\nsee you  ')).toBe('');
    const { chunk } = await anna.call<{ chunk: { content: Record<string, unknown> }[] }>('GET', `/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=1`);
    expect(chunk[0].content).toEqual({
      msgtype: 'm.text',
      body: 'Hi @Anna & <friends>\nsee you',
      'm.mentions': { user_ids: ['@anna:127.0.0.1'] },
      format: 'org.matrix.custom.html',
      formatted_body: 'Hi <a href="https://matrix.to/#/@anna:127.0.0.1">Anna</a> &amp; &lt;friends&gt;<br>see you',
    });
    await until(() => chat.state.messages.find((m) => m.body.startsWith('Hi @Anna') && !m.pending), 'the message is confirmed');
  });

  it('refuses a message past the event limit before looking for mentions, keeping the draft and sending nothing', async () => {
    await openChat();
    const roomId = chat.state.openRoomId!;
    const pasted = `@Ann ${'words '.repeat(200_000)}`;
    setDraft(chat, roomId, pasted);
    expect(await send(chat, pasted)).toBe(TOO_LONG);
    expect(chat.state.drafts[roomId]).toBe(pasted);
    expect(chat.state.messages.some((m) => m.pending)).toBe(false);
    expect(fakes.homeserver!.log.filter((r) => r.path.includes('/send/'))).toEqual([]);
  });

  it('gives the draft back and drops the local message when a send fails', async () => {
    await openChat();
    const roomId = chat.state.openRoomId!;
    await fakes.hs('script', { method: 'PUT', path: `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/send/`, status: 403, body: { errcode: 'M_FORBIDDEN', error: 'You may not write here.' } });
    setDraft(chat, roomId, 'hello there');
    const error = await send(chat, 'hello there');
    expect(error).toBe('You may not write here.');
    expect(chat.state.drafts[roomId]).toBe('hello there');
    expect(JSON.parse(localStorage.getItem('vantle.matrix.drafts.v1')!)).toEqual({ [roomId]: 'hello there' });
    expect(chat.state.messages.filter((m) => m.body === 'hello there')).toEqual([]);
  });
});

describe('a session the server ended', () => {
  it('says the server signed chat out without asking it again, and sends the refused message once the member signs in again', async () => {
    const session = await openChat();
    const roomId = chat.state.openRoomId!;
    await fakes.hs('script', { method: 'PUT', path: `/_matrix/client/v3/rooms/${encodeURIComponent(roomId)}/send/`, times: 1, status: 401, body: { errcode: 'M_UNKNOWN_TOKEN', error: 'Invalid access token passed.', soft_logout: true } });
    const asked = fakes.homeserver!.log.length;
    setDraft(chat, roomId, 'still here?');
    expect(await send(chat, 'still here?')).toBe('');
    await until(() => chat.state.stalled === 'ended', 'the session is said to be ended');
    expect(chat.state).toMatchObject({ connection: 'loggedout', error: CHAT_ENDED });
    // Kept in the box meanwhile; nothing more asked of the server, nor a new login of the service.
    expect(chat.state.drafts[roomId]).toBe('still here?');
    expect(fakes.homeserver!.log.length - asked).toBeLessThanOrEqual(2);
    expect(await serviceCalls()).toHaveLength(1);

    await chat.openThroughService(session);
    await until(() => fakes.homeserver!.log.some((r) => r.method === 'PUT' && (r.body as { body?: string } | undefined)?.body === 'still here?'), 'the message goes');
    expect(chat.state.drafts[roomId] ?? '').toBe('');
  });
});

describe('notifications', () => {
  it('changes a room level through the push rules and keeps the old one when the server refuses', async () => {
    await openChat();
    const roomId = chat.state.openRoomId!;
    const level = () => chat.state.rooms.find((r) => r.id === roomId)!.level;
    const table = [['mentions', 'room'], ['off', 'override'], ['all', null]] as const;
    for (const [choice, kind] of table) {
      expect(await setLevel(chat, roomId, choice)).toBe('');
      expect(level()).toBe(choice);
      const rules = await fetch(`${fakes.homeserver!.baseUrl}/_matrix/client/v3/pushrules/`, {
        headers: { Authorization: `Bearer ${fakes.secrets.get('key.matrix.token')}` },
      }).then((r) => r.json());
      const ours = ['override', 'room'].flatMap((k) => rules.global[k].filter((r: { rule_id: string }) => r.rule_id === roomId).map(() => k));
      expect(ours).toEqual(kind ? [kind] : []);
    }
    await fakes.hs('script', { method: 'PUT', path: '/_matrix/client/v3/pushrules/global/room/', status: 500 });
    expect(await setLevel(chat, roomId, 'mentions')).toBe('Could not change notifications for this room.');
    expect(level()).toBe('all');
  });

  it('raises an alert for a message in the background, none in the open room while the window is in view', async () => {
    await openChat();
    localStorage.setItem('vantle.chat.alerts.v1', JSON.stringify('on'));
    const bob = fakes.member('bob', 'Bob');
    const roomId = chat.state.openRoomId!;
    chat.conversationShown = true;
    const focused = vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    await bob.call('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'seen here' });
    await until(() => chat.state.messages.find((m) => m.body === 'seen here'), 'the first message arrived');
    expect(fakes.shown).toEqual([]);

    focused.mockReturnValue(false);
    const { event_id: away } = await bob.call<{ event_id: string }>('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t2`, { msgtype: 'm.text', body: 'while you were away' });
    await until(() => fakes.shown.length, 'an alert was shown');
    expect(fakes.shown).toEqual([{ title: 'Bob in Members', body: 'while you were away' }]);
    const event = chat.client!.getRoom(roomId)!.getLiveTimeline().getEvents().at(-1)!;
    expect(alertText(chat, event, chat.client!.getRoom(roomId)!)).not.toBeNull();

    // An edit is no new message; a reply's alert reads without the quote it carries.
    await bob.call('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t3`, {
      msgtype: 'm.text', body: '* while you were out',
      'm.new_content': { msgtype: 'm.text', body: 'while you were out' }, 'm.relates_to': { rel_type: 'm.replace', event_id: away },
    });
    await bob.call('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t4`, {
      msgtype: 'm.text', body: `> <${bob.userId}> while you were out\n\nAre you back?`, 'm.relates_to': { 'm.in_reply_to': { event_id: away } },
    });
    await until(() => fakes.shown.length === 2, 'the reply raised an alert');
    expect(fakes.shown[1]).toEqual({ title: 'Bob in Members', body: 'Are you back?' });
    await until(() => chat.state.messages.at(-1)?.body === 'Are you back?', 'the reply shows');
    expect(chat.state.messages.slice(-2).map((m) => [m.body, m.edited, m.answers?.name])).toEqual([
      ['while you were out', true, undefined],
      ['Are you back?', false, 'Bob'],
    ]);
  });

  it('tells the screens nothing for an event that changes none of the lists, such as another member\'s read receipt', async () => {
    await openChat();
    const bob = fakes.member('bob', 'Bob');
    const roomId = chat.state.openRoomId!;
    const path = `/rooms/${encodeURIComponent(roomId)}`;
    const { event_id: first } = await bob.call<{ event_id: string }>('PUT', `${path}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'one' });
    await until(() => chat.state.messages.some((m) => m.id === first), 'the first message');
    const told: string[][] = [];
    const stop = chat.subscribe(() => told.push(chat.state.messages.map((m) => m.body)));
    onTestFinished(stop);
    await bob.call('POST', `${path}/receipt/m.read/${encodeURIComponent(first)}`, {});
    await until(() => chat.client!.getRoom(roomId)!.getReadReceiptForUserId(bob.userId)?.eventId === first, "Bob's receipt");
    await bob.call('PUT', `${path}/send/m.room.message/t2`, { msgtype: 'm.text', body: 'two' });
    await until(() => chat.state.messages.some((m) => m.body === 'two'), 'the second message');
    // Every drawing since came with the second message: the receipt alone drew nothing.
    expect(told.length).toBeGreaterThan(0);
    expect(told.every((bodies) => bodies.includes('two'))).toBe(true);
  });

  it.each([
    { what: 'read at its end in view', following: true, focus: true, counted: false },
    { what: 'read back through', following: false, focus: true, counted: true },
    { what: 'behind another window', following: true, focus: false, counted: true },
  ])('counts a message in the open room as unread only when the member is not reading it: $what', async ({ following, focus, counted }) => {
    await openChat();
    const bob = fakes.member('bob', 'Bob');
    const roomId = chat.state.openRoomId!;
    chat.conversationShown = true;
    chat.following = following;
    vi.spyOn(document, 'hasFocus').mockReturnValue(focus);
    const counts: number[] = [];
    onTestFinished(chat.subscribe(() => counts.push(chat.state.rooms.find((r) => r.id === roomId)?.unread ?? 0)));
    await bob.call('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'one' });
    await until(() => chat.state.messages.some((m) => m.body === 'one'), 'the message');
    // Read as it shows, the count never flashes up before the read marker's answer.
    expect(counts.some((n) => n > 0)).toBe(counted);
  });

  it('marks the open room read, and the server then counts nothing unread', async () => {
    await openChat();
    const bob = fakes.member('bob', 'Bob');
    const roomId = chat.state.openRoomId!;
    await bob.call('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'one' });
    await until(() => chat.state.rooms.find((r) => r.id === roomId)?.unread === 1, 'one unread');
    await markRead(chat);
    expect(chat.state.rooms.find((r) => r.id === roomId)!.unread).toBe(0);
    const sync = await fetch(`${fakes.homeserver!.baseUrl}/_matrix/client/v3/sync`, {
      headers: { Authorization: `Bearer ${fakes.secrets.get('key.matrix.token')}` },
    }).then((r) => r.json());
    expect(sync.rooms.join[roomId].unread_notifications).toEqual({ notification_count: 0, highlight_count: 0 });
  });

  it('marks a room that keeps talking once for the rest of a burst, up to its last message still in view', async () => {
    await openChat();
    chat.conversationShown = true;
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const bob = fakes.member('bob', 'Bob');
    const roomId = chat.state.openRoomId!;
    const markers = async () =>
      ((await fakes.hs('log')) as { path: string; body: Record<string, string> }[]).filter((l) => l.path.endsWith('/read_markers')).map((l) => l.body['m.read']);
    const say = async (body: string) => {
      const { event_id } = await bob.call<{ event_id: string }>('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/${body}`, { msgtype: 'm.text', body });
      await until(() => chat.state.messages.some((m) => m.id === event_id), body);
      return event_id;
    };
    const before = readMarkerEvery.ms;
    onTestFinished(() => void (readMarkerEvery.ms = before));
    // Long enough that the burst surely falls within it on a busy machine; the test waits it out once.
    readMarkerEvery.ms = 1500;
    const one = await say('one');
    await markRead(chat);
    expect(await markers()).toEqual([one]);
    // As the screen does for each message it shows.
    await say('two');
    const second = markRead(chat);
    const three = await say('three');
    const third = markRead(chat);
    expect(await markers()).toEqual([one]);
    await Promise.all([second, third]);
    expect(await markers()).toEqual([one, three]);
    expect(chat.state.rooms.find((r) => r.id === roomId)!.unread).toBe(0);
    // Shown while in view, but the window lost the focus before the marker was due: not seen, not marked.
    await say('four');
    const fourth = markRead(chat);
    vi.mocked(document.hasFocus).mockReturnValue(false);
    await fourth;
    expect(await markers()).toEqual([one, three]);
  });
});
