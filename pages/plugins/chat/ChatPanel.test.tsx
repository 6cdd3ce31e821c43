// The chat screen in place: what it says before chat is open, and a room in use.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { SLOW_NOTICE_MS } from '../../src/plugin-api';
import { calls } from './calls/controller';
import { CONNECTION_LOST, SENDING_WORDS, TROUBLE_WORDS } from './connection';
import { CHAT_ENDED, CHAT_SLOW, CHAT_UNREACHABLE, chat } from './controller';
import { until, useChatFakes } from './testChat';
import { mountPanel, mountSignedIn as mountSigned } from './testPanel';
// @ts-expect-error the fake is plain JavaScript
import { addUser, appendEvent, createRoom, getRoom, join } from '../../../tests/fakes/matrix/store.mjs';
// @ts-expect-error the fake is plain JavaScript
import { callMembership } from '../../../tests/fakes/matrix/rtc.mjs';

const fakes = useChatFakes();

afterEach(async () => {
  await act(() => chat.signOut());
});

/** What a member must never read on the chat screens: engine, library and address words. */
const RAW_WORDS = ['connect failed', 'OpenSSL', 'SSL routines', 'Load failed', 'Failed to fetch', 'http://127.', 'undefined', 'NaN', '[object'];

const mountSignedIn = () => mountSigned(fakes);

describe('the chat screen', () => {
  it('asks a signed-out member to sign in, and says so when the chat server is not running yet', async () => {
    const view = mountPanel();
    expect(screen.getByText('Sign in to chat')).toBeTruthy();
    expect(screen.getByText(/Chat opens with your passkey\. Sign in to Ostravine/)).toBeTruthy();
    view.unmount();

    await fakes.door('script', { path: '/api/sarnic/app/pair/matrix', status: 503, body: { notOpen: true, error: 'not yet' } });
    await mountSignedIn();
    await until(() => screen.queryByText('Chat is not open yet'), 'the gate shows');
    expect(screen.getByText(/chat server is not running yet/)).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Talk to the people in your collective. Signed in as Ada.')).toBeTruthy();
  });

  it('tells a returning member whose chat server is down that it can\'t be reached, keeps the login, and leaves raw words behind Details', async () => {
    const login = fakes.homeserver!.provision('u-ada', 'Ada');
    localStorage.setItem('vantle.matrix.session.v1', JSON.stringify({ baseUrl: fakes.homeserver!.baseUrl, userId: login.user_id }));
    fakes.secrets.set('key.matrix.token', login.access_token);
    await fakes.homeserver!.close();
    await mountSignedIn();
    await until(() => screen.queryByRole('heading', { name: "Chat can't be reached" }), 'the gate shows');
    expect(screen.queryByText(/makes it the first time/)).toBeNull();
    expect(screen.getByText(CHAT_UNREACHABLE)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
    expect(screen.getByText('Details').closest('details')!.open).toBe(false);
    expect(localStorage.getItem('vantle.matrix.session.v1')).not.toBeNull();
    const shown = document.body.cloneNode(true) as HTMLElement;
    shown.querySelectorAll('.kit-details-text').forEach((d) => d.remove());
    for (const raw of RAW_WORDS) expect(shown.textContent).not.toContain(raw);
  });

  it('says the chat server ended the session and signs in again on the member\'s word, back in the room', async () => {
    await mountSignedIn();
    await until(() => chat.state.connection === 'ready' && screen.queryByRole('textbox', { name: 'Message Members' }), 'the members room is open');
    await fakes.hs('script', { method: 'GET', path: '/_matrix/client/v3/sync', times: 1, status: 401, body: { errcode: 'M_UNKNOWN_TOKEN', error: 'Invalid access token passed.', soft_logout: true } });
    // Someone joins, so the sync in flight ends and the next one meets the ended session.
    fakes.member('anna', 'Anna');
    await until(() => screen.queryByRole('heading', { name: 'Chat signed you out' }), 'the gate says so');
    expect(screen.getByText(CHAT_ENDED)).toBeTruthy();
    expect(screen.queryByText('Chat did not open.')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Sign in again' }));
    await until(() => screen.queryByRole('textbox', { name: 'Message Members' }), 'back in the room');
  });

  it('keeps a returning member waiting on a slow chat server: no first-time card, the slow sentence in time, then chat', async () => {
    const login = fakes.homeserver!.provision('u-ada', 'Ada');
    localStorage.setItem('vantle.matrix.session.v1', JSON.stringify({ baseUrl: fakes.homeserver!.baseUrl, userId: login.user_id }));
    fakes.secrets.set('key.matrix.token', login.access_token);
    fakes.homeserver!.delay(600_000);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    onTestFinished(() => void vi.useRealTimers());
    // Every text the screen shows, however briefly.
    const shown: string[] = [];
    const watch = new MutationObserver(() => shown.push(document.body.textContent ?? ''));
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    onTestFinished(() => watch.disconnect());
    // As the window does while idle, before chat is first opened.
    chat.readLoginAhead();
    await mountSignedIn();
    await until(() => screen.queryByText('Connecting to your chat server'), 'it says it is connecting');
    await act(() => vi.advanceTimersByTimeAsync(SLOW_NOTICE_MS));
    expect(screen.getByText(CHAT_SLOW)).toBeTruthy();

    // The answers come at last.
    fakes.homeserver!.delay(0);
    await until(() => screen.queryByRole('textbox', { name: 'Message Members' }), 'chat is open');
    expect(shown.filter((t) => /makes it the first time|can't be reached/.test(t))).toEqual([]);
  });

  it('opens in the members room, offers people to mention, and puts a refused level back', async () => {
    await mountSignedIn();
    fakes.member('anna', 'Anna');
    await until(() => screen.queryByRole('heading', { name: 'Members' }), 'the members room is open');
    await until(() => screen.queryByText('Anna'), 'Anna is listed');
    expect(screen.getByRole('tab', { name: 'Group rooms' }).getAttribute('aria-selected')).toBe('true');

    const field = screen.getByRole('textbox', { name: 'Message Members' }) as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: 'hi @an', selectionStart: 6 } });
    const offered = await until(() => screen.queryByRole('listbox', { name: 'People to mention' }), 'suggestions show');
    expect(within(offered).getAllByRole('option').map((o) => o.textContent)).toEqual(['Anna@anna:127.0.0.1']);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('hi @Anna ');

    const roomId = chat.state.openRoomId!;
    await fakes.hs('script', { method: 'PUT', path: '/_matrix/client/v3/pushrules/global/override/', status: 500 });
    const level = screen.getByRole('combobox', { name: 'Notifications for this room' }) as HTMLSelectElement;
    fireEvent.change(level, { target: { value: 'off' } });
    await until(() => screen.queryByText('Could not change notifications for this room.'), 'the failure shows');
    expect(level.value).toBe('all');
    expect(chat.state.rooms.find((r) => r.id === roomId)!.level).toBe('all');
  });

  it("keeps the header's call and the people to mention up to date when a known person joins the open room and its call", async () => {
    // Bob is known from another room, so the people list doesn't change when he joins this one.
    const store = fakes.homeserver!.store;
    const ada = fakes.homeserver!.provision('u-ada', 'Ada').user_id;
    const bob = addUser(store, 'bob', { displayname: 'Bob' });
    join(store, createRoom(store, bob, { name: 'Side', preset: 'public_chat' }), ada);
    await mountSignedIn();
    await until(() => chat.state.connection === 'ready' && screen.queryByRole('heading', { name: 'Members' }), 'the members room is open');
    await until(() => chat.state.people.some((p) => p.userId === bob), 'Bob is known');
    await until(() => screen.queryByRole('button', { name: 'Voice call' }), 'the call buttons show');
    const field = screen.getByRole('textbox', { name: 'Message Members' }) as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: 'hi @bo', selectionStart: 6 } });
    expect(screen.queryByRole('listbox', { name: 'People to mention' })).toBeNull();

    const room = getRoom(store, fakes.homeserver!.membersRoom);
    join(store, room, bob);
    const offered = await until(() => screen.queryByRole('listbox', { name: 'People to mention' }), 'Bob is offered');
    expect(within(offered).getAllByRole('option').map((o) => o.textContent)).toEqual(['Bob@bob:127.0.0.1']);

    const member = callMembership(bob, 'BOBDEV', room.id, 'https://elsewhere.example/jwt');
    const tick = calls.state.tick;
    appendEvent(store, room, { type: member.type, state_key: member.stateKey, sender: bob, content: member.content });
    await until(() => screen.queryByText('1 in a call'), 'the call shows');
    expect(screen.getByRole('button', { name: 'Join with voice' })).toBeTruthy();
    // Drawn for the event itself, not by the calls' periodic count.
    expect(calls.state.tick).toBe(tick);
  });

  it('shows a message arriving in the open room while in view and marks it read once', async () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    await mountSignedIn();
    // Its heading shows from the first sync already, before chat is ready to be used.
    await until(() => chat.state.openRoomId && screen.queryByRole('heading', { name: 'Members' }), 'the members room is open');
    const bob = fakes.member('bob', 'Bob');
    const roomId = chat.state.openRoomId!;
    await bob.call('PUT', `/rooms/${encodeURIComponent(roomId)}/send/m.room.message/t1`, { msgtype: 'm.text', body: 'Hello from Bob' });
    await until(() => screen.queryByText('Hello from Bob'), 'the message shows');
    const marked = async () => ((await fakes.hs('log')) as { path: string; body: Record<string, string> }[]).filter((l) => l.path.endsWith('/read_markers'));
    const last = chat.client!.getRoom(roomId)!.getLiveTimeline().getEvents().at(-1)!.getId();
    await until(async () => (await marked()).some((r) => r.body['m.read'] === last), 'the message is marked read');
    expect((await marked()).filter((r) => r.body['m.read'] === last)).toHaveLength(1);
    expect(screen.getByText('Bob', { selector: 'article strong' })).toBeTruthy();
  });

  it('says in the bar that the server answers with errors, never that it is lost, and sends a message it refused for now once it lets it', async () => {
    const shown: string[] = [];
    const watch = new MutationObserver(() => shown.push(document.body.textContent ?? ''));
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    onTestFinished(() => watch.disconnect());
    await mountSignedIn();
    const field = (await until(() => screen.queryByRole('textbox', { name: 'Message Members' }), 'chat is open')) as HTMLTextAreaElement;
    const room = getRoom(fakes.homeserver!.store, fakes.homeserver!.membersRoom);
    fakes.homeserver!.answerSync({ status: 500, body: { errcode: 'M_UNKNOWN', error: 'Internal server error' } });
    // News ends the sync waiting at the homeserver; the next one meets the errors.
    appendEvent(fakes.homeserver!.store, room, { type: 'm.room.message', sender: '@u-ada:127.0.0.1', content: { msgtype: 'm.text', body: 'news' } });
    await until(() => screen.queryByText(TROUBLE_WORDS.error), 'the bar says the server answers with an error');
    fakes.homeserver!.answerSync(null);

    await fakes.hs('script', { method: 'PUT', path: '/_matrix/client/v3/rooms/', status: 429, body: { errcode: 'M_LIMIT_EXCEEDED', error: 'Too Many Requests', retry_after_ms: 1000 }, times: 6 });
    fireEvent.change(field, { target: { value: 'once it lets me' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await until(() => screen.queryByText(SENDING_WORDS.slowDown), 'the composer says the server asks to slow down');
    const sent = () => room.events.some((e: { content?: { body?: string } }) => e.content?.body === 'once it lets me');
    await until(sent, 'the message is sent', 60_000);
    await until(() => !screen.queryByText(SENDING_WORDS.slowDown) && !screen.queryByText(TROUBLE_WORDS.error), 'all is well again', 30_000);
    expect(field.value).toBe('');
    expect(shown.filter((t) => t.includes(CONNECTION_LOST) || t.includes('Too Many Requests'))).toEqual([]);
  }, 90_000);
});
