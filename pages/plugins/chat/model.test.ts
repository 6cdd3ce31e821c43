import { describe, expect, it } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { groupRooms, keepSame, updatePeople, updateRooms, type ChatPerson } from './model';

const person = (userId: string, unread = 0) => ({ userId, name: userId.slice(1), unread });
const byId = (p: { userId: string }) => p.userId;

describe('keeping what reads the same', () => {
  const before = [person('@a'), person('@b'), person('@c')];

  it('answers the list before when nothing changed', () => {
    expect(keepSame(before, before.map((p) => ({ ...p })), byId)).toBe(before);
  });

  it.each([
    ['one entry changes', [person('@a'), person('@b', 3), person('@c')], ['@a', '@c']],
    ['one comes in front', [person('@0'), person('@a'), person('@b'), person('@c')], ['@a', '@b', '@c']],
    ['one leaves', [person('@a'), person('@c')], ['@a', '@c']],
    ['the order changes', [person('@c'), person('@a'), person('@b')], ['@a', '@b', '@c']],
  ])('keeps the other entries\' objects when %s', (_what, after, kept) => {
    const list = keepSame(before, after, byId);
    expect(list).not.toBe(before);
    expect(list).toEqual(after);
    expect(list.filter((p) => before.includes(p)).map(byId).sort()).toEqual(kept);
  });
});

describe('updating the rooms a change touched', () => {
  // Just what a room entry is read from.
  const fakeRoom = (roomId: string, name: string, unread = 0) => ({
    roomId,
    getMyMembership: () => 'join',
    getUnreadNotificationCount: (kind: string) => (kind === 'total' ? unread : 0),
    currentState: { getStateEvents: () => ({ getContent: () => ({ name }) }) },
  });
  const clientOf = (rooms: ReturnType<typeof fakeRoom>[]) =>
    ({ pushRules: undefined, getRooms: () => rooms, getRoom: (id: string) => rooms.find((r) => r.roomId === id) ?? null }) as unknown as MatrixClient;
  const before = groupRooms(clientOf([fakeRoom('!a', 'Alpha'), fakeRoom('!b', 'Beta'), fakeRoom('!c', 'Gamma')]), new Map());

  it.each([
    ['nothing touched', [fakeRoom('!a', 'Alpha', 9)], [], ['Alpha', 'Beta', 'Gamma'], 3],
    ['a touched room reading the same', [], ['!b'], ['Alpha', 'Beta', 'Gamma'], 3],
    ['a new message in one room', [fakeRoom('!b', 'Beta', 2)], ['!b'], ['Alpha', 'Beta', 'Gamma'], 2],
    ['a room renamed', [fakeRoom('!a', 'Zeta')], ['!a'], ['Beta', 'Gamma', 'Zeta'], 2],
  ])('%s', (_what, changed, touched, names, kept) => {
    const rooms = [fakeRoom('!a', 'Alpha'), fakeRoom('!b', 'Beta'), fakeRoom('!c', 'Gamma')].map((r) => changed.find((c) => c.roomId === r.roomId) ?? r);
    const after = updateRooms(clientOf(rooms), before, new Set(touched));
    expect(after.map((r) => r.name)).toEqual(names);
    expect(after.filter((r) => before.includes(r))).toHaveLength(kept);
    if (kept === 3) expect(after).toBe(before);
    if (touched.includes('!b') && changed.length) expect(after[1].unread).toBe(2);
  });

  it('keeps matching a reading of every room through a run of changes, renames among them', () => {
    const rooms = [fakeRoom('!a', 'Alpha'), fakeRoom('!b', 'Beta'), fakeRoom('!c', 'Gamma'), fakeRoom('!d', 'Delta')];
    const steps: [string, string, number][] = [
      ['!b', 'Beta', 1], ['!b', 'Beta', 2], ['!c', 'Aaron', 0], ['!b', 'Beta', 0], ['!a', 'Zeta', 4], ['!d', 'Delta', 7], ['!a', 'Zeta', 0],
    ];
    let list = groupRooms(clientOf(rooms), new Map());
    for (const [id, name, unread] of steps) {
      rooms[rooms.findIndex((r) => r.roomId === id)] = fakeRoom(id, name, unread);
      list = updateRooms(clientOf(rooms), list, new Set([id]));
      expect(list).toEqual(groupRooms(clientOf(rooms), new Map()));
    }
  });
});

describe('updating the people a change touched', () => {
  const unread = new Map<string, number>();
  const client = { getRoom: (id: string) => ({ getUnreadNotificationCount: () => unread.get(id) ?? 0 }) } as unknown as MatrixClient;
  const listed = (userId: string, roomId: string | null): ChatPerson => ({ userId, name: userId.slice(1), roomId, unread: 0, invited: false });
  const before = [listed('@ann', '!dm-ann'), listed('@bob', null), listed('@cy', '!dm-cy')];

  it('reads again only the direct conversations touched, and keeps the list while none changed', () => {
    expect(updatePeople(client, before, new Set(['!dm-ann', '!group']))).toBe(before);
    let list = before;
    for (const [roomId, count] of [['!dm-cy', 3], ['!dm-ann', 1], ['!dm-cy', 0]] as const) {
      unread.set(roomId, count);
      list = updatePeople(client, list, new Set([roomId]));
    }
    expect(list.map((p) => p.unread)).toEqual([1, 0, 0]);
    expect(list[1]).toBe(before[1]);
    // A change not told of (a reading of everything) is found too.
    unread.set('!dm-cy', 5);
    expect(updatePeople(client, list, new Set(['!dm-ann'])).map((p) => p.unread)).toEqual([1, 0, 0]);
    expect(updatePeople(client, list, null).map((p) => p.unread)).toEqual([1, 0, 5]);
  });
});
