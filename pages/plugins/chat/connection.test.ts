// @vitest-environment node
// What the connection bar says and when, from the answers syncs get and the library's sync states over time.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionWatch } from './connection';
import type { Trouble } from './homeserver';

const GRACE = 8000;
let changes: (Trouble | null)[];
let watch: ConnectionWatch;

beforeEach(() => {
  vi.useFakeTimers();
  changes = [];
  watch = new ConnectionWatch((trouble) => changes.push(trouble), GRACE);
});
afterEach(() => vi.useRealTimers());

/** Feeds the library's states and the syncs' failures ("failed:<cause>"), each followed by the wait given ([step, ms]). */
function run(steps: [string, number][]) {
  for (const [step, ms] of steps) {
    if (step.startsWith('failed:')) watch.failed(step.slice(7) as Trouble);
    else watch.saw(step);
    vi.advanceTimersByTime(ms);
  }
}

describe('the connection bar', () => {
  it.each<[string, [string, number][], (Trouble | null)[]]>([
    ['is lost at once when the check of the server fails', [['SYNCING', 0], ['RECONNECTING', 3000], ['ERROR', 0]], ['unreachable']],
    ['is told once, however often the check fails again', [['ERROR', 5000], ['ERROR', 5000], ['ERROR', 0]], ['unreachable']],
    ['goes when the server answers again', [['RECONNECTING', 1000], ['ERROR', 9000], ['CATCHUP', 0], ['SYNCING', 0]], ['unreachable', null]],
    ['is not told for a long poll cut short that comes straight back', [['failed:unreachable', 0], ['RECONNECTING', GRACE - 1], ['SYNCING', GRACE * 2]], []],
    ['is lost once a failed sync has lasted the grace, though the check hangs', [['RECONNECTING', GRACE - 1], ['RECONNECTING', 1]], ['unreachable']],
    ['does not start the grace afresh on each failed sync', [['RECONNECTING', 5000], ['RECONNECTING', 3000]], ['unreachable']],
    ['is not told again on a second failure after coming back', [['ERROR', 0], ['PREPARED', 0], ['RECONNECTING', 100], ['SYNCING', GRACE]], ['unreachable', null]],
    // A server that answers is never lost, and is said at once, whatever the library calls it.
    ['says a server answering with errors at once, and never calls it lost', [['failed:error', 0], ['RECONNECTING', GRACE], ['failed:error', 0], ['ERROR', 0]], ['error']],
    ['says an unreadable sync at once', [['SYNCING', 0], ['failed:unreadable', 0], ['RECONNECTING', GRACE]], ['unreadable']],
    ['says a server asking to slow down, then the cause that follows', [['failed:slowDown', 0], ['RECONNECTING', 2000], ['failed:tooBig', 0]], ['slowDown', 'tooBig']],
    ['calls a server lost that stops answering after answering with errors', [['failed:error', 0], ['failed:unreachable', 0]], ['error', 'unreachable']],
  ])('%s', (_, steps, expected) => {
    run(steps);
    expect(changes).toEqual(expected);
  });

  it('says nothing more once the client is gone, and starts clean after', () => {
    run([['failed:error', 0], ['RECONNECTING', 1000]]);
    watch.reset();
    vi.advanceTimersByTime(GRACE * 2);
    expect(changes).toEqual(['error']);
    expect(watch.last).toBe(null);
    run([['ERROR', 0]]);
    expect(changes).toEqual(['error', 'unreachable']);
  });
});
