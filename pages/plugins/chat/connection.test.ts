// @vitest-environment node
// When the lost-connection bar comes and goes, from the library's sync states over time.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionWatch } from './connection';

const GRACE = 8000;
let changes: boolean[];
let watch: ConnectionWatch;

beforeEach(() => {
  vi.useFakeTimers();
  changes = [];
  watch = new ConnectionWatch((lost) => changes.push(lost), GRACE);
});
afterEach(() => vi.useRealTimers());

/** Feeds states, each followed by the wait given ([state, ms]). */
function run(steps: [string, number][]) {
  for (const [state, ms] of steps) {
    watch.saw(state);
    vi.advanceTimersByTime(ms);
  }
}

describe('the lost connection', () => {
  it.each<[string, [string, number][], boolean[]]>([
    ['is told at once when the check of the server fails', [['SYNCING', 0], ['RECONNECTING', 3000], ['ERROR', 0]], [true]],
    ['is told once, however often the check fails again', [['ERROR', 5000], ['ERROR', 5000], ['ERROR', 0]], [true]],
    ['goes when the server answers again', [['RECONNECTING', 1000], ['ERROR', 9000], ['CATCHUP', 0], ['SYNCING', 0]], [true, false]],
    ['is not told for a long poll cut short that comes straight back', [['RECONNECTING', GRACE - 1], ['SYNCING', GRACE * 2]], []],
    ['is told once a failed sync has lasted the grace, though the check hangs', [['RECONNECTING', GRACE - 1], ['RECONNECTING', 1]], [true]],
    ['does not start the grace afresh on each failed sync', [['RECONNECTING', 5000], ['RECONNECTING', 3000]], [true]],
    ['is not told again on a second failure after coming back', [['ERROR', 0], ['PREPARED', 0], ['RECONNECTING', 100], ['SYNCING', GRACE]], [true, false]],
  ])('%s', (_, steps, expected) => {
    run(steps);
    expect(changes).toEqual(expected);
  });

  it('says nothing more once the client is gone, and starts clean after', () => {
    run([['RECONNECTING', 1000]]);
    watch.reset();
    vi.advanceTimersByTime(GRACE * 2);
    expect(changes).toEqual([]);
    run([['ERROR', 0]]);
    expect(changes).toEqual([true]);
  });
});
