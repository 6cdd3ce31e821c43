import { describe, expect, it } from 'vitest';
import { keepSame } from './model';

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
