import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { WebSocket, WebSocketServer } from 'ws';
import { NGINX_503, startMisbehaving } from './standin.mjs';

// The fake behind: a JSON answer on every path, and a WebSocket that echoes.
const ANSWER = JSON.stringify({ agreement: { accepted: true }, name: 'Ada' });
let fake;
let sockets;
let standin;

before(async () => {
  fake = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(ANSWER);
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

/** One request on its own connection: {status, type, body}, or the error's code. */
const ask = (path = '/api/x') =>
  new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port: standin.port, path, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', (e) => reject(Object.assign(new Error(e.code), { code: e.code })));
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
