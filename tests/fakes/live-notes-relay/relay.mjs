// A live-notes relay for tests: every binary frame sent on a room path goes to
// the other sockets on that same path, unchanged; nothing else is passed on.
// The frames are sealed by the members, so the relay never reads them.
//
//   node relay.mjs [--port N]      (0 picks a free port; prints {"port": N})
import { pathToFileURL } from 'node:url';
import { WebSocketServer, WebSocket } from 'ws';

export function startLiveNotesRelay({ port = 0, host = '127.0.0.1' } = {}) {
  const rooms = new Map(); // path -> Set of sockets
  // `lastAt`: when the last frame came (ms since 1970), so a test can wait for the room to go quiet.
  const counts = { frames: 0, bytes: 0, lastAt: 0 };
  const server = new WebSocketServer({ port, host, perMessageDeflate: false });

  server.on('connection', (socket, request) => {
    const path = new URL(request.url ?? '/', 'http://relay').pathname;
    if (!rooms.has(path)) rooms.set(path, new Set());
    const room = rooms.get(path);
    room.add(socket);
    socket.on('message', (data, isBinary) => {
      if (!isBinary) return;
      counts.frames += 1;
      counts.bytes += data.length;
      counts.lastAt = Date.now();
      for (const other of room) if (other !== socket && other.readyState === WebSocket.OPEN) other.send(data, { binary: true });
    });
    const leave = () => {
      room.delete(socket);
      if (room.size === 0) rooms.delete(path);
    };
    socket.on('close', leave);
    socket.on('error', leave);
  });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.once('listening', () =>
      resolve({
        port: server.address().port,
        counts,
        /** Sockets open on a path (or on every path). */
        sockets: (path) => (path ? rooms.get(path)?.size ?? 0 : [...rooms.values()].reduce((n, r) => n + r.size, 0)),
        /** Stops listening and drops every socket at once, as a relay that went away. */
        close: () =>
          new Promise((done) => {
            for (const client of server.clients) client.terminate();
            server.close(() => done());
          }),
      }),
    );
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const at = process.argv.indexOf('--port');
  const relay = await startLiveNotesRelay({ port: at >= 0 ? Number(process.argv[at + 1]) : 0 });
  process.stdout.write(`${JSON.stringify({ port: relay.port })}\n`);
  const stop = () => relay.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
