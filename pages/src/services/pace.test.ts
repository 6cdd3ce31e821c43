// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PACE_CAP_MS, PACE_FIRST_MS } from './pace';
import { callService } from './service';

// Each host's requests, by the fake clock's time.
let asked: { host: string; at: number }[] = [];
let failing = new Set<string>();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  asked = [];
  failing = new Set(['https://down.example']);
  vi.stubGlobal('fetch', async (input: string) => {
    const host = new URL(input).origin;
    asked.push({ host, at: Date.now() });
    if (failing.has(host)) return new Response('<h1>503</h1>', { status: 503, headers: { 'Content-Type': 'text/html' } });
    return new Response('{"ok":true}', { headers: { 'Content-Type': 'application/json' } });
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const fail = (status: number) => `The service answered ${status}.`;

/** Asks `address` again and again, as a "Try again" loop would, for `ms` of the clock. */
async function hammer(address: string, ms: number, callers = 1) {
  const end = Date.now() + ms;
  const loop = async () => {
    while (Date.now() < end) await callService(address, fail).catch(() => {});
  };
  let done = false;
  void Promise.all(Array.from({ length: callers }, loop)).then(() => (done = true));
  while (!done) await vi.advanceTimersByTimeAsync(100);
}

const gaps = (host: string) => {
  const times = asked.filter((a) => a.host === host).map((a) => a.at);
  return times.slice(1).map((t, i) => t - times[i]);
};

describe('the pace of a failing host', () => {
  it('asks a failing host at most once a second, the wait growing to its cap, however many loops ask', async () => {
    await hammer('https://down.example/api/access', 20_000, 3);
    // The three loops' first calls go out together, before the host is known to fail; after that, one at a time.
    const waits = gaps('https://down.example').slice(2);
    expect(waits.length).toBeGreaterThan(3);
    expect(Math.min(...waits)).toBeGreaterThanOrEqual(PACE_FIRST_MS);
    expect(waits.slice(0, 3)).toEqual([1_000, 2_000, 4_000]);
    expect(Math.max(...waits)).toBe(PACE_CAP_MS);
  });

  it('leaves other hosts alone, and asks freely again once the host answers well', async () => {
    await hammer('https://down.example/a', 5_000);
    const before = asked.length;
    await callService('https://well.example/a', fail);
    expect(asked.length).toBe(before + 1);

    failing.clear();
    const back = callService('https://down.example/a', fail);
    await vi.advanceTimersByTimeAsync(PACE_CAP_MS);
    await back;
    // Well again: the next calls go out without waiting.
    const at = Date.now();
    for (let i = 0; i < 3; i += 1) await callService('https://down.example/a', fail);
    expect(asked.slice(-3).map((a) => a.at)).toEqual([at, at, at]);
  });
});
