// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { callBadge, callDate, callStart, CALL_MS, sessionDate } from './london';

describe('the call time in London', () => {
  it.each([
    ['2026-01-05', '2026-01-05T15:00:00.000Z'], // winter: GMT
    ['2026-07-06', '2026-07-06T14:00:00.000Z'], // summer: BST
    ['2026-03-29', '2026-03-29T14:00:00.000Z'], // the spring change happens that morning
    ['2026-03-28', '2026-03-28T15:00:00.000Z'], // the day before it
    ['2026-10-25', '2026-10-25T15:00:00.000Z'], // the autumn change happens that morning
    ['2026-10-24', '2026-10-24T14:00:00.000Z'], // the day before it
  ])('a call on %s starts at %s', (date, instant) => {
    expect(new Date(callStart(date)!).toISOString()).toBe(instant);
  });

  it('takes no other date text', () => {
    expect(callStart('5 January')).toBeNull();
    expect(callDate(null)).toBe('scheduling…');
  });

  it('names the day in London, with its year when that is not this one', () => {
    const now = Date.UTC(2026, 5, 1);
    expect(callDate(callStart('2026-07-06'), now)).toBe('Monday 6 July');
    expect(callDate(callStart('2027-01-04'), now)).toBe('Monday 4 January 2027');
    expect(callDate(callStart('2098-06-02'), now)).toBe('Monday 2 June 2098');
    expect(sessionDate('2026-07-06')).toBe('6 July 2026');
  });

  const start = callStart('2026-07-06')!;
  const min = 60_000;
  it.each([
    [-(3 * 1440 + 125) * min, 'in 3d 2h'],
    [-(1440) * min, 'in 1d 0h'],
    [-(125) * min, 'in 2h 5m'],
    [-(60) * min, 'in 1h 0m'],
    [-(59) * min - 30_000, 'in 59 min'],
    [-30_000, 'any moment now'],
    [0, 'Live now'],
    [89 * min, 'Live now'],
    [CALL_MS - 1, 'Live now'],
    [91 * min, 'Being scheduled'],
    [-364 * 1440 * min, 'in 364d 0h'],
    [-365 * 1440 * min, '6 July 2026'],
  ])('%i ms from the start the badge says %s', (offset, text) => {
    const badge = callBadge(start, start + offset);
    expect(badge.text).toBe(text);
    expect(badge.live).toBe(text === 'Live now');
  });

  it('with no call scheduled the badge says so', () => {
    expect(callBadge(null, Date.now()).text).toBe('Being scheduled');
  });
});
