import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { WebSocket, WebSocketServer } from 'ws';
import { NGINX_503, reshape, startMisbehaving, tooFast } from './standin.mjs';

// The fake behind: a JSON answer on every path, and a WebSocket that echoes.
const ANSWER = JSON.stringify({ agreement: { accepted: true }, name: 'Ada', rooms: [{ unread: 3 }] });
let fake;
let sockets;
let standin;

before(async () => {
  fake = http.createServer((req, res) => {
    // A long poll answers after a while, as a sync with nothing new does.
    setTimeout(() => {
      if (res.destroyed) return;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(ANSWER);
    }, req.url === '/poll' ? 5000 : 0);
  });
  sockets = new WebSocketServer({ server: fake });
  sockets.on('connection', (s) => s.on('message', (data) => s.send(data)));
  await new Promise((r) => fake.listen(0, '127.0.0.1', r));
  standin = await startMisbehaving({ port: 0, target: fake.address().port });
});

after(async () => {
  await standin.close();
  for (const s of sockets.clients) s.terminate();
  await new Promise((r) => fake.close(r));
});

/**
 * One request on its own connection: {status, type, location, body}, or the
 * error's code with the body's bytes so far (`got`). `headers` are sent with it.
 */
const ask = (path = '/api/x', headers = {}, onData = () => {}) =>
  new Promise((resolve, reject) => {
    let got = 0;
    const req = http.get({ host: '127.0.0.1', port: standin.port, path, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => {
        got += c.length;
        chunks.push(c);
        onData(got);
      });
      res.on('error', (e) => reject(Object.assign(new Error(e.code), { code: e.code, got })));
      res.on('end', () =>
        resolve({ status: res.statusCode, type: res.headers['content-type'], location: res.headers.location, body: Buffer.concat(chunks).toString() }),
      );
    });
    req.on('error', (e) => reject(Object.assign(new Error(e.code), { code: e.code, got })));
  });

const echo = () =>
  new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${standin.port}/room`);
    ws.once('open', () => ws.send('ping'));
    ws.once('message', (data) => resolve({ ws, said: String(data) }));
    ws.once('error', reject);
  });

test('each answering mode answers as a bad day does, and well passes through again', async () => {
  const cases = [
    ['well', {}, { status: 200, body: ANSWER }],
    ['cut-json', {}, { status: 200, body: ANSWER.slice(0, Math.floor(ANSWER.length / 2)) }],
    ['html-503', {}, { status: 503, body: NGINX_503, type: 'text/html' }],
    ['slow', { seconds: 0.3 }, { status: 200, body: ANSWER, atLeastMs: 300 }],
    ['well', {}, { status: 200, body: ANSWER }],
  ];
  for (const [mode, options, expected] of cases) {
    await standin.setMode(mode, options);
    const started = Date.now();
    const answer = await ask();
    assert.equal(answer.status, expected.status, mode);
    assert.equal(answer.body, expected.body, mode);
    if (expected.type) assert.equal(answer.type, expected.type, mode);
    if (expected.atLeastMs) assert.ok(Date.now() - started >= expected.atLeastMs, `${mode} answered early`);
  }
  // The fake's control routes pass whatever the mode.
  await standin.setMode('cut-json');
  assert.equal((await ask('/__control/log')).body, ANSWER);
  await standin.setMode('well');
});

test('a long poll in flight is cut when the host turns bad, so the next request meets the mode', async () => {
  const polling = ask('/poll').then(() => 'answered', (e) => e.code);
  while (!standin.requests.some((r) => r.path === '/poll')) await new Promise((r) => setTimeout(r, 10));
  await standin.setMode('html-503');
  assert.equal(await polling, 'ECONNRESET');
  assert.equal((await ask('/poll')).status, 503);
  await standin.setMode('well');
});

test('hang holds the request unanswered until the host comes back, which resets it', async () => {
  await standin.setMode('hang');
  const hung = ask().then(
    () => 'answered',
    (e) => e.code,
  );
  while (standin.hanging === 0) await new Promise((r) => setTimeout(r, 10));
  await standin.setMode('well');
  assert.equal(await hung, 'ECONNRESET');
  assert.equal((await ask()).body, ANSWER);
});

test('stopped closes the port and its open sockets, and the same port serves again when well', async () => {
  const { ws, said } = await echo();
  assert.equal(said, 'ping');
  const dropped = new Promise((r) => ws.once('close', r));
  await standin.setMode('stopped');
  await dropped;
  await assert.rejects(ask(), { code: 'ECONNREFUSED' });
  await standin.setMode('well');
  assert.equal((await ask()).body, ANSWER);
  const again = await echo();
  assert.equal(again.said, 'ping');
  again.ws.close();
});

test("the answering modes of a bad day, each from the fake's own answer where it has one", async () => {
  const json = (body) => JSON.stringify(body);
  const sync = '/_matrix/client/v3/sync?timeout=0';
  const token = { Authorization: 'Bearer syt_x' };
  const cases = [
    // mode, settings, path, headers -> expected
    ['wrong-type', {}, '/api/x', {}, { status: 200, body: ANSWER, type: 'application/octet-stream' }],
    ['wrong-type', {}, '/api/x', {}, { status: 200, body: ANSWER, type: 'text/plain' }, 'by turns'],
    ['wrong-shape', { shape: 'empty-object' }, '/api/x', {}, { status: 200, body: '{}' }],
    ['wrong-shape', { shape: 'empty-array' }, '/api/x', {}, { status: 200, body: '[]' }],
    ['wrong-shape', { shape: 'strings' }, '/api/x', {}, { status: 200, body: json({ agreement: { accepted: true }, name: 'Ada', rooms: [{ unread: '3' }] }) }],
    ['redirect-loop', {}, '/api/x?a=1', {}, { status: 302, body: '', location: '/api/x?a=1&__loop=1' }],
    ['redirect-loop', {}, '/api/x?a=1&__loop=1', {}, { status: 302, body: '', location: '/api/x?a=1&__loop=2' }, 'by turns'],
    ['unknown-token', {}, sync, token, { status: 401, body: json({ errcode: 'M_UNKNOWN_TOKEN', error: 'Invalid access token passed.', soft_logout: true }) }],
    ['unknown-token', {}, '/_matrix/client/versions', {}, { status: 200, body: ANSWER }, 'a request with no token passes'],
    ['limit', { retryAfterMs: 700 }, sync, token, { status: 429, body: json({ errcode: 'M_LIMIT_EXCEEDED', error: 'Too Many Requests', retry_after_ms: 700 }) }],
    ['errors', {}, sync, token, { status: 500, body: json({ errcode: 'M_UNKNOWN', error: 'Internal server error' }) }],
    ['errors', {}, '/_matrix/client/v3/profile/x', token, { status: 200, body: ANSWER }, 'only /sync fails'],
  ];
  let last;
  for (const [mode, settings, path, headers, expected, note] of cases) {
    if (note !== 'by turns' || last !== mode) await standin.setMode(mode, settings);
    last = mode;
    const answer = await ask(path, headers);
    for (const [key, value] of Object.entries(expected)) assert.equal(answer[key], value, `${mode} ${note ?? ''} ${key}`);
  }
  // The loop's hops are one request.
  assert.equal(standin.requests.filter((r) => r.mode === 'redirect-loop').length, 1);
  // The deep shape parses, and is deeper than a recursive walk goes.
  const deep = reshape('deep', ANSWER);
  assert.throws(() => JSON.stringify(JSON.parse(deep)), RangeError);
  await standin.setMode('well');
});

test('drip sends a few bytes a second, reset breaks off halfway, and both end when the host is well', async () => {
  await standin.setMode('drip');
  let firstBytes;
  const dripping = new Promise((r) => (firstBytes = r));
  const dripped = ask('/api/x', {}, firstBytes).then(() => 'answered', (e) => e);
  await dripping;
  await standin.setMode('well');
  const cut = await dripped;
  assert.equal(cut.code, 'ECONNRESET');
  assert.ok(cut.got > 0 && cut.got <= 6, `${cut.got} bytes before the host was well`);

  await standin.setMode('reset');
  const reset = await ask().then(() => 'answered', (e) => e);
  assert.equal(reset.code, 'ECONNRESET');
  assert.equal(reset.got, Math.floor(ANSWER.length / 2));
  await standin.setMode('well');
});

test('huge streams 200 MB of JSON without holding it', async () => {
  await standin.setMode('huge');
  const before = process.memoryUsage().rss;
  let peak = before;
  const got = await new Promise((resolve, reject) => {
    let bytes = 0;
    let tail = '';
    http.get({ host: '127.0.0.1', port: standin.port, path: '/api/x', agent: false }, (res) => {
      res.on('data', (c) => {
        bytes += c.length;
        tail = (tail + c.toString('latin1')).slice(-16);
        peak = Math.max(peak, process.memoryUsage().rss);
      });
      res.on('end', () => resolve({ bytes, tail }));
    }).on('error', reject);
  });
  assert.ok(got.bytes >= 200e6, `${got.bytes} bytes`);
  assert.match(got.tail, /"end"\]\}$/);
  assert.ok(peak - before < 100 * 2 ** 20, `grew ${Math.round((peak - before) / 2 ** 20)} MiB`);
  await standin.setMode('well');
});

test('each request is counted with its time, and a client asking more than once a second after a failure is found', async () => {
  // A client that tries again at once after each failed answer.
  await standin.setMode('html-503');
  const from = Date.now();
  for (let i = 0; i < 5; i++) await ask();
  await standin.setMode('well');
  const seen = standin.since(from);
  assert.equal(seen.length, 5);
  assert.ok(seen.every((r) => r.path === '/api/x' && r.mode === 'html-503' && r.failedAt >= r.at));
  // The four after the first answer at least (the first itself may come within the same millisecond).
  assert.ok(tooFast(seen).count >= 4, `${tooFast(seen).count} in a second`);

  // The rule itself: after the first failure, one a second plus two in flight.
  const at = (ms, failed = false) => ({ at: ms, path: '/p', failedAt: failed ? ms + 5 : null });
  const rule = [
    ['no failure, however fast', [at(0), at(10), at(20), at(30), at(40)], null],
    ['a burst before the first failure, then a second apart', [at(0), at(1), at(2), at(3, true), at(1010), at(2020), at(3030)], null],
    ['three retries together, the allowance', [at(0, true), at(1000), at(1001), at(1002), at(2100)], null],
    ['four in one second', [at(0, true), at(100), at(400), at(700), at(999)], 4],
  ];
  for (const [name, requests, count] of rule) assert.equal(tooFast(requests)?.count ?? null, count, name);
});
