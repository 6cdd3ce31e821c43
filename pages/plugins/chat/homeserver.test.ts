// The homeserver fetch: what it hands the library for answers of every shape
// and size, how long it holds requests back after failures, and what it tells.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
const MiB = 1024 * 1024;
import { ANSWER_WORDS, backoff, homeserverFetch, readLimits, retrySends, sendHedge, syncShapeOk, type Outcome } from './homeserver';

const HS = 'http://hs.test/_matrix/client/v3';
const json = (body: unknown, status = 200, headers: Record<string, string> = {}) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json', ...headers } });

describe('the shape of a sync answer', () => {
  it.each<[string, unknown, boolean]>([
    ['an empty object', {}, false],
    ['a list', [], false],
    ['a number as its token', { next_batch: 5 }, false],
    ['an empty token', { next_batch: '' }, false],
    ['rooms as a list', { next_batch: 's1', rooms: [] }, false],
    ['joined rooms as a string', { next_batch: 's1', rooms: { join: 'x' } }, false],
    ['a joined room that is a number', { next_batch: 's1', rooms: { join: { '!a:hs': 1 } } }, false],
    ['account data as a string', { next_batch: 's1', account_data: '[]' }, false],
    ['a token alone', { next_batch: 's1' }, true],
    ['rooms of every kind', { next_batch: 's1', rooms: { join: { '!a:hs': {} }, invite: {}, leave: {} }, account_data: { events: [] } }, true],
  ])('%s: %s', (_, answer, ok) => expect(syncShapeOk(answer)).toBe(ok));
});

describe('the homeserver fetch', () => {
  let answers: (() => Response | Promise<Response>)[];
  let sent: { at: number; url: string }[];
  let told: Outcome[];
  let ask: typeof fetch;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    answers = [];
    sent = [];
    told = [];
    ask = homeserverFetch(
      async (input) => {
        sent.push({ at: performance.now(), url: String(input).replace(HS, '') });
        const next = answers.length > 1 ? answers.shift()! : answers[0];
        return next();
      },
      (o) => told.push(o),
    );
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string, number, () => Response, string]>([
    ['an empty object', 502, () => json({}), ANSWER_WORDS.unreadable],
    ['a list', 502, () => json([]), ANSWER_WORDS.unreadable],
    ['cut JSON', 502, () => json('{"next_batch": "s'), ANSWER_WORDS.unreadable],
    ['an HTML page', 502, () => new Response('<html>hi</html>', { headers: { 'Content-Type': 'text/html' } }), ANSWER_WORDS.unreadable],
    ['a sync with its token', 200, () => json({ next_batch: 's2' }), ''],
  ])('hands the library a sync answered with %s as status %i', async (_, status, answer, words) => {
    answers.push(answer);
    const response = await ask(`${HS}/sync?since=s1`);
    expect(response.status).toBe(status);
    const body = (await response.json()) as { error?: string; next_batch?: string };
    if (words) expect(body.error).toBe(words);
    else expect(body.next_batch).toBe('s2');
    expect(told).toEqual([{ route: 'sync', trouble: words ? 'unreadable' : null }]);
  });

  it('stops reading at the limit, whether the length is stated or not, and says the server sent too much', async () => {
    const stated = new Response('{}', { headers: { 'Content-Length': String(readLimits.answer + 1) } });
    let pulled = 0;
    const endless = new Response(
      new ReadableStream({
        pull(c) {
          pulled += 1;
          c.enqueue(new Uint8Array(MiB));
        },
      }),
    );
    answers.push(() => stated, () => endless, () => json({ user_id: '@a:hs' }));
    const first = await ask(`${HS}/account/whoami`);
    expect(first.status).toBe(502);
    expect(((await first.json()) as { error: string }).error).toBe(ANSWER_WORDS.tooBig);
    await vi.advanceTimersByTimeAsync(60_000);
    expect((await ask(`${HS}/sync?since=s1`)).status).toBe(502);
    // A sync may be larger than any other answer, but no larger than its own limit.
    expect(pulled * MiB).toBeGreaterThan(readLimits.answer);
    expect(pulled * MiB).toBeLessThanOrEqual(readLimits.sync + 2 * MiB);
    expect(told.map((o) => o.trouble)).toEqual(['tooBig', 'tooBig']);
  });

  it('holds requests back after failures, whichever part asks, longer each time up to the cap, until a kind that failed is answered', async () => {
    const sync = () => json({});
    answers.push(sync, () => json({ versions: [] }), () => json({ error: 'busy' }, 500), sync, () => json({ event_id: '$e' }), () => json({ next_batch: 's2' }));
    const go = (path: string) => void ask(`${HS}${path}`).catch(() => {});
    go('/sync?since=s1');
    await vi.advanceTimersByTimeAsync(0);
    // Asked while the syncs fail, one by one: the check of the server answers, which says nothing of syncs, so the
    // message keeps the pace and fails; the next sync after a longer wait; the message answered, what waits goes at once.
    for (const path of ['/versions', '/rooms/!r/send/m.room.message/t1', '/sync?since=s1', '/rooms/!r/send/m.room.message/t1', '/sync?since=s1', '/sync?since=s2']) {
      go(path);
      await vi.advanceTimersByTimeAsync(0);
    }
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sent.map((s) => [s.url.split('?')[0], s.at])).toEqual([
      ['/sync', 0],
      ['/versions', 1000],
      ['/rooms/!r/send/m.room.message/t1', 2000],
      ['/sync', 4000],
      ['/rooms/!r/send/m.room.message/t1', 7000],
      ['/sync', 7000],
      ['/sync', 7000],
    ]);

    // Well again: one good answer, and requests go at once.
    answers.splice(0, answers.length, () => json({ next_batch: 's2' }));
    const before = sent.length;
    await ask(`${HS}/sync?since=s1`);
    await ask(`${HS}/sync?since=s2`);
    await ask(`${HS}/sync?since=s3`);
    expect(sent.slice(before).map((s) => s.at - sent[before].at)).toEqual([0, 0, 0]);
  });

  it('lets a kind that failed and was not asked again hold the others to the pace only a while', async () => {
    answers.push(() => json({ error: 'busy' }, 500), () => json({ next_batch: 's2' }));
    await ask(`${HS}/rooms/!r/send/m.room.message/t1`, { method: 'PUT' });
    const twoSyncs = async () => {
      const from = sent.length;
      const both = Promise.all([ask(`${HS}/sync?since=s1`), ask(`${HS}/sync?since=s1`)]);
      await vi.advanceTimersByTimeAsync(5000);
      await both;
      return sent[from + 1].at - sent[from].at;
    };
    // Syncs answer well, but a message has failed and isn't asked again: they keep the pace for a while.
    expect(await twoSyncs()).toBe(1000);
    // Past twice the longest wait without a failure, the server counts as well again.
    await vi.advanceTimersByTimeAsync(2 * backoff.capMs);
    expect(await twoSyncs()).toBe(0);
  });

  it('doubles the wait after each failure in a row up to the cap', async () => {
    answers.push(() => json({ error: 'down' }, 500));
    // Each asked again as soon as the one before failed: the wait alone sets the gap.
    const tries = (async () => {
      for (let i = 0; i < 5; i += 1) await ask(`${HS}/sync?since=s1`);
    })();
    await vi.advanceTimersByTimeAsync(30_000);
    await tries;
    expect(sent.slice(1).map((s, i) => s.at - sent[i].at)).toEqual([1000, 2000, 3000, 3000]);
    expect(told.map((o) => o.trouble)).toEqual(['error', 'error', 'error', 'error', 'error']);
  });

  it('counts requests that were out together and failed together as one failure, and lets what waits go once one is answered well', async () => {
    // Three requests hung together; the connection dropped under all of them at once.
    let drop!: () => void;
    const dropped = new Promise<never>((_, reject) => (drop = () => reject(new TypeError('Load failed'))));
    answers.push(() => dropped, () => dropped, () => dropped, () => json({ event_id: '$e' }), () => json({ next_batch: 's2' }));
    const hung = ['/sync?since=s1', '/versions', '/rooms/!r/send/m.room.message/t1'].map((path) => ask(`${HS}${path}`).catch(() => null));
    await vi.advanceTimersByTimeAsync(0);
    drop();
    await Promise.all(hung);
    const droppedAt = performance.now();
    // One failure: the next try goes a second later, not after a wait grown for three.
    const resent = ask(`${HS}/rooms/!r/send/m.room.message/t1`, { method: 'PUT' });
    const sync = ask(`${HS}/sync?since=s1`);
    await vi.advanceTimersByTimeAsync(1000);
    expect((await resent).status).toBe(200);
    expect(sent[3].at - droppedAt).toBe(backoff.firstMs);
    // The sync's wait ended with the message's; the message answered, the server is well, so it goes too.
    await vi.advanceTimersByTimeAsync(1000);
    expect((await sync).status).toBe(200);
    expect(sent[4].at - sent[3].at).toBe(0);
  });

  it('lets a message waiting its turn go as soon as the server answers after answering nothing', async () => {
    answers.push(() => Promise.reject(new TypeError('Load failed')), () => Promise.reject(new TypeError('Load failed')), () => json({ next_batch: 's2' }), () => json({ event_id: '$e' }));
    await expect(ask(`${HS}/sync?since=s1`)).rejects.toThrow();
    await vi.advanceTimersByTimeAsync(1000);
    await expect(ask(`${HS}/sync?since=s1`)).rejects.toThrow();
    // Two failures in a row: the next turn is two seconds off; the message waits for it.
    const message = ask(`${HS}/rooms/!r/send/m.room.message/t1`, { method: 'PUT' });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(2);
    // The server's check answers (its own turn, as the library's keepalive would), and the message goes with it.
    const check = ask(`${HS}/versions`);
    await vi.advanceTimersByTimeAsync(2000);
    await check;
    expect((await message).status).toBe(200);
    expect(sent[3].at - sent[2].at).toBe(0);
  });

  it('sends a message again alongside a try left unanswered, with the same transaction id, and takes the first answer', async () => {
    const hung = new Promise<never>(() => {});
    answers.push(() => hung, () => hung, () => hung, () => json({ event_id: '$e' }));
    const path = '/rooms/!r/send/m.room.message/t1';
    const sending = ask(`${HS}${path}`, { method: 'PUT', body: '{"body":"hi"}' });
    await vi.advanceTimersByTimeAsync(3 * sendHedge.ms);
    // At most a few out at once; the next try, to a server well again, is the answer.
    expect(sent.map((s) => s.url)).toEqual([path, path, path, path]);
    expect(sent.map((s) => s.at)).toEqual([0, 1, 2, 3].map((i) => i * sendHedge.ms));
    expect((await sending).status).toBe(200);
    expect(told).toEqual([{ route: 'send', trouble: null }]);
  });

  it('fails a send once every try failed, for the library to try again at its pace', async () => {
    answers.push(() => Promise.reject(new TypeError('Load failed')));
    await expect(ask(`${HS}/rooms/!r/send/m.room.message/t1`, { method: 'PUT' })).rejects.toThrow('Load failed');
    await vi.advanceTimersByTimeAsync(10 * sendHedge.ms);
    expect(sent).toHaveLength(1);
  });

  it('waits as long as a server asking to slow down says, and hands the library its answer', async () => {
    answers.push(() => json({ errcode: 'M_LIMIT_EXCEEDED', error: 'Too Many Requests', retry_after_ms: 5000 }, 429), () => json({ event_id: '$e' }));
    const first = await ask(`${HS}/rooms/!r/send/m.room.message/t1`, { method: 'PUT' });
    expect(first.status).toBe(429);
    expect(((await first.json()) as { retry_after_ms: number }).retry_after_ms).toBe(5000);
    const second = ask(`${HS}/rooms/!r/send/m.room.message/t1`, { method: 'PUT' });
    await vi.advanceTimersByTimeAsync(4999);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect((await second).status).toBe(200);
    expect(told).toEqual([{ route: 'send', trouble: 'slowDown' }, { route: 'send', trouble: null }]);
  });

  it('tells a request that got no answer from one whose answer broke off, and passes on the library\'s own stop untold', async () => {
    const halfway = () =>
      new Response(
        new ReadableStream({
          start(c) {
            c.enqueue(new TextEncoder().encode('{"next_batch": "s'));
            c.error(new TypeError('The network connection was lost.'));
          },
        }),
      );
    answers.push(halfway, () => Promise.reject(new TypeError('Load failed')));
    await expect(ask(`${HS}/sync?since=s1`)).rejects.toThrow('Your chat server broke off its answer.');
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(ask(`${HS}/sync?since=s1`)).rejects.toThrow('Load failed');
    // Held back after the failure, and stopped meanwhile: never asked.
    const stop = new AbortController();
    const held = ask(`${HS}/sync?since=s1`, { signal: stop.signal });
    stop.abort();
    await expect(held).rejects.toThrow();
    expect(sent).toHaveLength(2);
    expect(told).toEqual([
      { route: 'sync', trouble: 'brokeOff' },
      { route: 'sync', trouble: 'unreachable' },
    ]);
  });
});

describe('sending a message again', () => {
  const otherwise = vi.fn(() => -1);
  const retry = retrySends(otherwise);
  it.each<[string, object, number, number]>([
    ['as late as a server asking to slow down says', { httpStatus: 429, data: { retry_after_ms: 5000 } }, 9, 5000],
    ['never sooner than a second, whatever the server says', { httpStatus: 429, data: { retry_after_ms: 0 } }, 1, 1000],
    ['at the cap when a slow-down names no wait', { httpStatus: 429, data: {} }, 1, backoff.capMs],
  ])('%s', (_, err, attempts, wait) => expect(retry(null, attempts, err)).toBe(wait));

  // The fetch holds each try to its turn: the library's own wait is the shortest.
  it.each<[string, object]>([
    ['an error answer', { httpStatus: 502 }],
    ['no answer (refused, dropped, redirected in circles)', { name: 'ConnectionError' }],
    ["the library's own stop while the client runs", { name: 'AbortError' }],
  ])('tries again a second later after %s, however many tries', (_, err) => expect(retry(null, 40, err)).toBe(backoff.firstMs));

  it('gives up on nothing but refusals while the client runs, and on everything once it stopped', () => {
    expect(retrySends(otherwise, () => false)(null, 1, { httpStatus: 500 })).toBe(-1);
    expect(retrySends(otherwise, () => false)(null, 1, { name: 'ConnectionError' })).toBe(-1);
  });

  it('leaves any other failure to the library', () => {
    expect(retry(null, 1, { httpStatus: 403 })).toBe(-1);
    expect(otherwise).toHaveBeenCalledWith(null, 1, { httpStatus: 403 });
  });
});
