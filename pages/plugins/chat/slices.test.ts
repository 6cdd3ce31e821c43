import { describe, expect, it } from 'vitest';
import { sliceSync } from './slices';

const named = (name: string) => ({ state: { events: [{ type: 'm.room.name', state_key: '', sender: '@a:x', content: { name } }] }, timeline: { events: [] } });

describe('a first sync in slices', () => {
  // Rooms !r1..!r7 named in reverse order of their ids; !r3 is a one-to-one conversation.
  const join = Object.fromEntries([1, 2, 3, 4, 5, 6, 7].map((i) => [`!r${i}`, named(`Room ${8 - i}`)]));
  const answer = {
    next_batch: 's9',
    rooms: { join, invite: { '!i': { invite_state: { events: [] } } }, leave: {} },
    account_data: { events: [{ type: 'm.direct', content: { '@bo:x': ['!r3'] } }] },
    presence: { events: [] },
  };
  const rooms = (slices: Record<string, unknown>[]) => slices.map((s) => Object.keys((s.rooms as { join: object }).join));

  it.each([
    ['the first by name first, then the list by name, conversations last', null, [['!r7'], ['!r6', '!r5'], ['!r4', '!r2'], ['!r1', '!r3']]],
    ['the room asked for first', '!r2', [['!r2'], ['!r7', '!r6'], ['!r5', '!r4'], ['!r1', '!r3']]],
  ])('%s', (_what, first, expected) => {
    const slices = sliceSync(answer, first, 2);
    expect(rooms(slices)).toEqual(expected);
    // Everything but the other joined rooms comes with the first; every slice goes on from the same place.
    expect(slices[0]).toMatchObject({ rooms: { invite: answer.rooms.invite }, account_data: answer.account_data, presence: answer.presence });
    expect(slices.every((s) => s.next_batch === 's9')).toBe(true);
    expect(slices.slice(1).every((s) => Object.keys(s).sort().join() === 'next_batch,rooms' && Object.keys(s.rooms as object).join() === 'join')).toBe(true);
  });

  it.each([
    ['a small account', answer, 6, 7],
    ['an answer without a place to go on from', { rooms: { join } }, 2, 7],
    ['an answer that is no sync', 'nonsense', 2, 0],
  ])('keeps %s whole', (_what, whole, per, count) => {
    const slices = sliceSync(whole, null, per);
    expect(slices).toHaveLength(1);
    expect(Object.keys((slices[0].rooms as { join?: object } | undefined)?.join ?? {})).toHaveLength(count);
  });
});
