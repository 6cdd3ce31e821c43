// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startPoll } from './poll';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A read that takes `ms` and counts how many run at once. */
function slowRead(ms: number) {
  const seen = { calls: 0, running: 0, most: 0 };
  const read = async () => {
    seen.calls++;
    seen.running++;
    seen.most = Math.max(seen.most, seen.running);
    await new Promise((r) => setTimeout(r, ms));
    seen.running--;
  };
  return { seen, read };
}

describe('polling', () => {
  it('never starts a read while a slow one is under way, and times the next from its end', async () => {
    const { seen, read } = slowRead(5000);
    const poll = startPoll(read, 2000);
    expect(seen.calls).toBe(1);
    await vi.advanceTimersByTimeAsync(6900); // the first read ends at 5 s, the next starts at 7 s
    expect(seen.calls).toBe(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(seen.calls).toBe(2);
    poll.now(); // asked for during a read: runs once, right after it
    poll.now();
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen.calls).toBe(3);
    await vi.advanceTimersByTimeAsync(30000);
    expect(seen.most).toBe(1);
    poll.stop();
    const after = seen.calls;
    await vi.advanceTimersByTimeAsync(30000);
    expect(seen.calls).toBe(after);
  });

  it('keeps its rhythm after a failed read', async () => {
    let calls = 0;
    const poll = startPoll(async () => {
      calls++;
      throw new Error('no answer');
    }, 1000);
    await vi.advanceTimersByTimeAsync(3050);
    expect(calls).toBe(4);
    poll.stop();
  });
});
