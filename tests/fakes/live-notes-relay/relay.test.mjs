import { test } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { startLiveNotesRelay } from './relay.mjs';

const connect = (port, path) =>
  new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}${path}`);
    socket.received = [];
    socket.on('message', (data, isBinary) => socket.received.push({ data: Buffer.from(data), isBinary }));
    socket.once('open', () => resolve(socket));
    socket.once('error', reject);
  });

const until = async (check) => {
  for (let i = 0; i < 200; i += 1) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('timed out');
};

test('a binary frame reaches the other sockets of its room only, unchanged', async () => {
  const relay = await startLiveNotesRelay();
  try {
    const [a, b, c, elsewhere] = await Promise.all([
      connect(relay.port, '/yjs/room-1'),
      connect(relay.port, '/yjs/room-1'),
      connect(relay.port, '/yjs/room-1'),
      connect(relay.port, '/yjs/room-2'),
    ]);
    const frame = Buffer.from([2, 0, 255, 7, 7]);
    a.send(frame);
    a.send('a text frame is not passed on');
    b.send(Buffer.from([1]));
    await until(() => b.received.length === 1 && c.received.length === 2 && a.received.length === 1);
    assert.deepEqual(b.received, [{ data: frame, isBinary: true }]);
    assert.deepEqual(c.received.map((m) => [...m.data]), [[...frame], [1]]);
    assert.deepEqual(a.received.map((m) => [...m.data]), [[1]]);
    assert.equal(elsewhere.received.length, 0);
    for (const s of [a, b, c, elsewhere]) s.close();
    await until(() => relay.sockets() === 0);
  } finally {
    await relay.close();
  }
});

test('closing drops every socket and frees the port for a new relay', async () => {
  const relay = await startLiveNotesRelay();
  const socket = await connect(relay.port, '/yjs/x');
  const closed = new Promise((r) => socket.once('close', r));
  await relay.close();
  await closed;
  const again = await startLiveNotesRelay({ port: relay.port });
  await again.close();
});
