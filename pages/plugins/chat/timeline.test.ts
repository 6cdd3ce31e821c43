// The open room's history against the fake homeserver, with the real Matrix
// library: the first sync brings only the last few messages, older ones are
// read back in order, and a room that keeps talking stays bounded in memory
// without losing what was cut.
import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
// @ts-expect-error the fake is plain JavaScript
import { appendEvent, getRoom } from '../../../tests/fakes/matrix/store.mjs';
import { ChatController } from './controller';
import { FIRST_TIMELINE, timelineBounds } from './timeline';
import { until, useChatFakes } from './testChat';

const fakes = useChatFakes();
let chat: ChatController;

afterEach(async () => {
  await chat?.signOut();
  vi.unstubAllGlobals();
});

/** Messages written straight into the members room's stream, as another member's would arrive. */
function write(sender: string, bodies: string[]) {
  const room = getRoom(fakes.homeserver!.store, fakes.homeserver!.membersRoom);
  for (const body of bodies) appendEvent(fakes.homeserver!.store, room, { type: 'm.room.message', sender, content: { msgtype: 'm.text', body } });
}

const numbered = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `m${from + i}`);
const bodies = () => chat.state.messages.map((m) => m.body);
const liveEvents = () => chat.client!.getRoom(chat.state.openRoomId!)!.getLiveTimeline().getEvents().length;

async function openChat() {
  const session = await fakes.signedIn('Ada');
  chat = new ChatController();
  await chat.show(session);
  await until(() => chat.state.connection === 'ready' && chat.state.openRoomId, 'chat is ready in a room');
}

async function readBackToStart() {
  for (let i = 0; i < 100 && chat.state.history !== 'start'; i += 1) await chat.readOlder();
  expect(chat.state.history).toBe('start');
}

describe('the open room\'s history', () => {
  it('starts with the last few messages, reads older ones back in order, and a new message leaves the others as they were', async () => {
    const bob = fakes.member('bob', 'Bob');
    write(bob.userId, numbered(0, 75));
    await openChat();
    expect(chat.state.messages.length).toBeLessThanOrEqual(FIRST_TIMELINE);
    expect(chat.state.history).toBe('more');

    await readBackToStart();
    expect(bodies()).toEqual(numbered(0, 75));

    const before = chat.state.messages;
    write(bob.userId, ['one more']);
    await until(() => bodies().includes('one more'), 'the new message arrived');
    expect(chat.state.messages.slice(0, -1).every((m, i) => m === before[i])).toBe(true);
  });

  it('says why older messages could not be read, and reads them on Try again, not by itself', async () => {
    const bob = fakes.member('bob', 'Bob');
    write(bob.userId, numbered(0, 75));
    // Reading back answers with a page, not JSON, until the server is well again.
    const real = globalThis.fetch;
    let broken = true;
    const asked: string[] = [];
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
      const url = input instanceof Request ? input.url : String(input);
      if (!url.includes('/messages')) return real(input, init);
      asked.push(url);
      return broken ? Promise.resolve(new Response('<html>Bad gateway</html>', { headers: { 'Content-Type': 'text/html' } })) : real(input, init);
    });
    await openChat();
    await chat.readOlder();
    expect([chat.state.history, chat.state.historyTrouble]).toEqual(['failed', 'unreadable']);
    await chat.readOlder().catch(() => {});
    broken = false;
    const tries = asked.length;
    chat.openRoom(chat.state.openRoomId);
    expect(chat.state.history).toBe('failed');
    expect(asked).toHaveLength(tries);
    await readBackToStart();
    expect(chat.state.historyTrouble).toBeNull();
    expect(bodies()).toEqual(numbered(0, 75));
  });

  it('cuts a room that keeps talking back to its newest events, and what was cut reads back without a gap', async () => {
    Object.assign(timelineBounds, { limit: 40, keep: 20 });
    onTestFinished(() => {
      Object.assign(timelineBounds, { limit: 400, keep: 250 });
    });
    const bob = fakes.member('bob', 'Bob');
    await openChat();
    // In batches the client syncs one by one, as a busy room's messages come.
    for (let b = 0; b < 24; b += 1) {
      write(bob.userId, numbered(b * 5, b * 5 + 5));
      await until(() => bodies().includes(`m${b * 5 + 4}`), `batch ${b} arrived`);
      expect(liveEvents()).toBeLessThanOrEqual(40 + 2 * FIRST_TIMELINE);
    }
    await until(() => liveEvents() <= 40, 'the timeline is cut back');
    expect(bodies().at(-1)).toBe('m119');

    // Scrolled up, the member reads everything back to the room's start.
    chat.following = false;
    await readBackToStart();
    expect(bodies()).toEqual(numbered(0, 120));
  });
});
