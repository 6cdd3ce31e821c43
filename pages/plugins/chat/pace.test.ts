import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pacedSyncs, syncPace } from './pace';

const HS = 'http://hs.test/_matrix/client/v3';

describe('the pace of sync requests', () => {
  let sent: string[];
  let ask: typeof fetch;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    sent = [];
    ask = pacedSyncs(async (input) => {
      sent.push(String(input).replace(HS, ''));
      return new Response('{}');
    });
  });
  afterEach(() => vi.useRealTimers());

  it('asks again at once after a quiet spell, and no sooner than the pace while answers come back to back', async () => {
    await ask(`${HS}/sync?since=s1`);
    const next = ask(`${HS}/sync?since=s2`);
    // Other requests, and the first sync, never wait.
    await ask(`${HS}/rooms/!r/send/m.room.message/t1`, { method: 'PUT' });
    await ask(`${HS}/sync?filter=1`);
    expect(sent).toEqual(['/sync?since=s1', '/rooms/!r/send/m.room.message/t1', '/sync?filter=1']);
    await vi.advanceTimersByTimeAsync(syncPace.ms - 1);
    expect(sent).not.toContain('/sync?since=s2');
    await vi.advanceTimersByTimeAsync(1);
    await next;
    expect(sent.at(-1)).toBe('/sync?since=s2');
    // A request held at the homeserver through a quiet spell: the next one goes at once.
    await vi.advanceTimersByTimeAsync(30_000);
    await ask(`${HS}/sync?since=s3`);
    expect(sent.at(-1)).toBe('/sync?since=s3');
  });

  it('stops waiting, without asking, when the client stops the request', async () => {
    await ask(`${HS}/sync?since=s1`);
    const stop = new AbortController();
    const next = ask(`${HS}/sync?since=s2`, { signal: stop.signal });
    stop.abort();
    await expect(next).rejects.toThrow();
    await vi.advanceTimersByTimeAsync(syncPace.ms);
    expect(sent).toEqual(['/sync?since=s1']);
  });
});
