import { afterEach, describe, expect, it, vi } from 'vitest';
import { Awareness, encodeAwarenessUpdate } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { FRAME_AWARENESS, sealFrame } from './frames';
import { memoryRelay, type MemoryRelay } from './memoryRelay';
import { RETRY_MS, SNAPSHOT_DELAY_MS, SharedNoteProvider, type ProviderStatus } from './provider';
import { liveNoteKey } from './room';

const ROOM = 'room-id';
const PATH = `/yjs/${ROOM}`;
const key = await liveNoteKey('team-notes');

interface Member {
  doc: Y.Doc;
  text: Y.Text;
  awareness: Awareness;
  provider: SharedNoteProvider;
  statuses: ProviderStatus[];
}

const made: Member[] = [];
afterEach(() => {
  for (const m of made.splice(0)) m.provider.destroy();
  vi.useRealTimers();
});

function join(relay: MemoryRelay, name: string, withKey = key): Member {
  const doc = new Y.Doc();
  const awareness = new Awareness(doc);
  awareness.setLocalStateField('user', { name, color: 'hsl(0 70% 45%)' });
  const provider = new SharedNoteProvider('ws://relay.test', ROOM, doc, withKey, awareness, relay.Socket);
  const statuses: ProviderStatus[] = [];
  provider.on('status', ({ status }) => statuses.push(status));
  const member = { doc, text: doc.getText('body'), awareness, provider, statuses };
  made.push(member);
  return member;
}

const until = (check: () => boolean, timeout = 1000) => vi.waitFor(() => expect(check()).toBe(true), { interval: 5, timeout });
const connected = (m: Member) => until(() => m.statuses.at(-1) === 'connected');
const snapshotsSent = (relay: MemoryRelay) => (relay.sent.get(PATH) ?? []).filter((f) => f[0] === 2).length;
/** Types on `m`'s note and waits until the snapshot that follows typing has gone out. */
async function typeAndSettle(relay: MemoryRelay, m: Member, text: string) {
  const before = snapshotsSent(relay);
  m.text.insert(0, text);
  await until(() => snapshotsSent(relay) > before, SNAPSHOT_DELAY_MS + 10000);
}

describe('SharedNoteProvider', () => {
  it('carries edits and presence between members of a room', async () => {
    const relay = memoryRelay();
    const [ada, grace] = [join(relay, 'ada'), join(relay, 'grace')];
    await Promise.all([connected(ada), connected(grace)]);
    ada.text.insert(0, 'Agenda: roof');
    await until(() => grace.text.toString() === 'Agenda: roof');
    grace.text.insert(grace.text.length, ', rota');
    await until(() => ada.text.toString() === 'Agenda: roof, rota');
    await until(() => ada.awareness.getStates().size === 2 && grace.awareness.getStates().size === 2);
  });

  it('a member who opens the room later gets the note and who is here without anyone typing', async () => {
    const relay = memoryRelay();
    const ada = join(relay, 'ada');
    await connected(ada);
    // Past ada's own snapshot after typing: from here on only the answer to a newcomer carries the note.
    await typeAndSettle(relay, ada, 'Written before anyone else came');
    const grace = join(relay, 'grace');
    await until(() => grace.text.toString() === 'Written before anyone else came');
    await until(() => grace.awareness.getStates().size === 2);

    // Closing and opening again is a new client: it is answered again.
    grace.provider.destroy();
    await until(() => ada.awareness.getStates().size === 1);
    await typeAndSettle(relay, ada, 'Edited: ');
    const again = join(relay, 'grace');
    await until(() => again.text.toString() === 'Edited: Written before anyone else came');
  });

  it('an edit is sealed and sent in the turn that made it, and a frame that arrives is applied in its own', async () => {
    const relay = memoryRelay();
    const ada = join(relay, 'ada');
    await connected(ada);
    const updates = () => (relay.sent.get(PATH) ?? []).filter((f) => f[0] === 0);
    const before = updates().length;
    ada.text.insert(0, 'r');
    // No turn of the page has passed: the frame is on the socket already.
    expect(updates()).toHaveLength(before + 1);

    const other = new Y.Doc();
    other.getText('body').insert(0, 'o');
    const frame = sealFrame(key, 0, Y.encodeStateAsUpdate(other));
    const [socket] = relay.sockets(PATH);
    socket.onmessage!({ data: frame.buffer } as MessageEvent);
    expect(ada.text.toString()).toMatch(/^(or|ro)$/);
  });

  it('answers each new client once, not every frame', async () => {
    const relay = memoryRelay();
    const ada = join(relay, 'ada');
    await connected(ada);
    const grace = join(relay, 'grace');
    await connected(grace);
    await until(() => ada.awareness.getStates().size === 2);
    const snapshots = () => snapshotsSent(relay);
    // One on each open, then each side answers the other once.
    await until(() => snapshots() === 4);
    for (let i = 0; i < 5; i += 1) grace.awareness.setLocalStateField('cursor', i);
    // Frames arrive in order and are answered in the turn they arrive: once ada holds the last
    // cursor, any answer to those frames would be on the relay already.
    await until(() => ada.awareness.getStates().get(grace.doc.clientID)?.cursor === 4);
    expect(snapshots()).toBe(4);
  });

  it('a frame of one byte, one sealed with another key and one of an unknown type change nothing', async () => {
    const relay = memoryRelay();
    const ada = join(relay, 'ada');
    await connected(ada);
    ada.text.insert(0, 'kept');
    const before = Y.encodeStateVector(ada.doc);
    const states = JSON.stringify([...ada.awareness.getStates()]);

    const intruder = new Y.Doc();
    intruder.getText('body').insert(0, 'intruded');
    const update = Y.encodeStateAsUpdate(intruder);
    relay.inject(PATH, new Uint8Array([0]));
    relay.inject(PATH, new Uint8Array(0));
    relay.inject(PATH, sealFrame(await liveNoteKey('other-room'), 0, update));
    relay.inject(PATH, sealFrame(key, 3, update));
    relay.inject(PATH, sealFrame(key, 0, new Uint8Array([9, 9, 9])));
    // A third client's presence behind them: frames arrive in order, so once ada holds it, the ones before are in.
    const fence = new Awareness(new Y.Doc());
    fence.setLocalStateField('user', { name: 'fence' });
    relay.inject(PATH, sealFrame(key, FRAME_AWARENESS, encodeAwarenessUpdate(fence, [fence.clientID])));
    await until(() => ada.awareness.getStates().has(fence.clientID));

    expect(ada.text.toString()).toBe('kept');
    expect(Y.encodeStateVector(ada.doc)).toEqual(before);
    const present = new Map(ada.awareness.getStates());
    present.delete(fence.clientID);
    expect(JSON.stringify([...present])).toBe(states);
    // A snapshot of the same document still lands, so the socket was never broken.
    relay.inject(PATH, sealFrame(key, 2, update));
    await until(() => ada.text.toString().includes('intruded'));
  });

  it('without a relay it keeps retrying every 2000 ms, and sends what was written meanwhile once back', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const relay = memoryRelay();
    relay.down();
    const ada = join(relay, 'ada');
    await vi.advanceTimersByTimeAsync(0);
    // (The first "connecting" came before anyone listened.)
    expect(ada.statuses).toEqual(['disconnected']);
    await vi.advanceTimersByTimeAsync(RETRY_MS - 1);
    expect(ada.statuses).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(ada.statuses).toEqual(['disconnected', 'connecting', 'disconnected']);
    ada.text.insert(0, 'offline edit');

    relay.up();
    const grace = join(relay, 'grace');
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    vi.useRealTimers();
    await until(() => grace.text.toString() === 'offline edit');
    expect(ada.statuses.at(-1)).toBe('connected');
  });

  it('destroy says the member left, closes, and never connects again', async () => {
    const relay = memoryRelay();
    const [ada, grace] = [join(relay, 'ada'), join(relay, 'grace')];
    await Promise.all([connected(ada), connected(grace)]);
    await until(() => ada.awareness.getStates().size === 2);
    // On a clock of the test's own, a retry the close set going would come within two periods.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    grace.provider.destroy();
    await vi.advanceTimersByTimeAsync(0);
    expect(ada.awareness.getStates().size).toBe(1);
    expect(relay.sockets(PATH)).toHaveLength(1);
    grace.text.insert(0, 'after leaving');
    await vi.advanceTimersByTimeAsync(2 * RETRY_MS);
    expect(grace.statuses.at(-1)).not.toBe('connecting');
    expect(relay.sockets(PATH)).toHaveLength(1);
    expect(ada.text.toString()).toBe('');
  });
});
