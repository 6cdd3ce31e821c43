// A misbehaving stand-in: sits on a port in front of any fake (HTTP, long
// polls, WebSockets) and passes everything through while well, or answers
// the way a service does on a bad day. The program's test build talks to
// fixed ports, so the fake itself runs on a free port behind it:
//
//   const fake = await startHomeserver({ port: 0 });
//   const standin = await startMisbehaving({ port: 47803, target: fake.port });
//   await standin.setMode('slow', { seconds: 15 });
//   ...
//   await standin.setMode('well');
//   await standin.close();      // then close the fake
//
// Modes (each request is answered by the mode it arrives in):
//   'well'      passes every request and WebSocket through untouched
//   'cut-json'  asks the fake, then answers 200 with the first half of its body
//   'html-503'  answers nginx's "503 Service Temporarily Unavailable" page
//   'hang'      accepts and never answers; leaving the mode resets those
//               connections, as a host that is restarted would
//   'slow'      passes through after `seconds` (default 15)
//   'stopped'   closes the listener and every open connection; any other
//               mode listens again on the same port
// Open WebSockets are cut when the mode turns bad ('slow' included), so the
// client's reconnect meets the new mode.
//
// Preflights (OPTIONS) and the fakes' /__control/ routes always pass through:
// the page then reads the bad answer itself rather than a failed preflight,
// and a test can still drive the fake through the fixed port.
import http from 'node:http';
import net from 'node:net';
// The module's own timers, not the global ones: tests that fake the page's
// timers may run this in the same process.
import { setTimeout, clearTimeout } from 'node:timers';

export const MODES = ['well', 'cut-json', 'html-503', 'hang', 'slow', 'stopped'];

// nginx's own page, byte for byte as it sends it.
export const NGINX_503 =
  '<html>\r\n<head><title>503 Service Temporarily Unavailable</title></head>\r\n<body>\r\n' +
  '<center><h1>503 Service Temporarily Unavailable</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n';

const cors = (req) => ({
  'Access-Control-Allow-Origin': req.headers.origin || '*',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
  'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || 'Content-Type, Accept, Authorization',
  Vary: 'Origin',
});

/** The raw HTTP text of a request's head, to open the same request upstream. */
const requestHead = (req) => {
  const lines = [`${req.method} ${req.url} HTTP/${req.httpVersion}`];
  for (let i = 0; i < req.rawHeaders.length; i += 2) lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
  return `${lines.join('\r\n')}\r\n\r\n`;
};

/**
 * Listens on `port` (0 picks one) in front of the fake on `target`
 * (127.0.0.1 unless `targetHost`). Answers { port, mode, hanging, setMode, close }.
 */
export async function startMisbehaving({ port = 0, target, targetHost = '127.0.0.1', bind = '127.0.0.1' }) {
  if (!Number.isInteger(target) || target <= 0) throw new Error('a stand-in needs the port of the fake behind it');
  let mode = 'well';
  let seconds = 15;
  let closed = false;
  const sockets = new Set(); // every client connection, upgraded ones included
  const tunnels = new Set(); // [client, upstream] of each open WebSocket
  const held = new Set(); // connections whose request is never answered ('hang')
  const waits = new Set(); // timers of 'slow' answers still to come
  const agent = new http.Agent({ keepAlive: true });

  const track = (socket, set) => {
    set.add(socket);
    socket.once('close', () => set.delete(socket));
  };
  const later = (ms, then) => {
    const timer = setTimeout(() => {
      waits.delete(timer);
      then();
    }, ms);
    waits.add(timer);
  };

  /** Passes a request to the fake; with `cut`, answers 200 with half its body. */
  const forward = (req, res, cut) => {
    const upstream = http.request({ host: targetHost, port: target, method: req.method, path: req.url, headers: req.headers, agent });
    upstream.on('error', () => res.destroy());
    upstream.on('response', (answer) => {
      if (!cut) {
        res.writeHead(answer.statusCode, answer.statusMessage, answer.headers);
        return answer.pipe(res);
      }
      const chunks = [];
      answer.on('data', (c) => chunks.push(c));
      answer.on('end', () => {
        const body = Buffer.concat(chunks);
        const headers = { ...answer.headers, 'content-type': answer.headers['content-type'] ?? 'application/json' };
        delete headers['content-length'];
        delete headers['transfer-encoding'];
        res.writeHead(200, headers);
        res.end(body.subarray(0, Math.floor(body.length / 2)));
      });
    });
    req.pipe(upstream);
  };

  const onRequest = (req, res) => {
    const passes = req.method === 'OPTIONS' || req.url.startsWith('/__control/');
    const now = passes ? 'well' : mode;
    if (now === 'hang') return track(req.socket, held);
    if (now === 'html-503') {
      req.resume();
      res.writeHead(503, 'Service Temporarily Unavailable', { ...cors(req), 'Content-Type': 'text/html', Server: 'nginx' });
      return res.end(NGINX_503);
    }
    if (now === 'slow') {
      req.pause();
      return later(seconds * 1000, () => forward(req, res, false));
    }
    forward(req, res, now === 'cut-json');
  };

  const tunnel = (req, socket, head) => {
    const upstream = net.connect(target, targetHost, () => {
      upstream.write(requestHead(req));
      if (head.length) upstream.write(head);
      socket.pipe(upstream).pipe(socket);
    });
    const pair = [socket, upstream];
    tunnels.add(pair);
    const end = () => {
      tunnels.delete(pair);
      socket.destroy();
      upstream.destroy();
    };
    socket.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  };

  const onUpgrade = (req, socket, head) => {
    if (mode === 'hang') return track(socket, held);
    if (mode === 'html-503') {
      socket.end(`HTTP/1.1 503 Service Temporarily Unavailable\r\nServer: nginx\r\nContent-Type: text/html\r\n` +
        `Content-Length: ${Buffer.byteLength(NGINX_503)}\r\nConnection: close\r\n\r\n${NGINX_503}`);
      return undefined;
    }
    // A WebSocket has no JSON body to cut: its handshake is answered 200 with half of one, which fails it.
    if (mode === 'cut-json') return socket.end('HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{"error":"unav');
    if (mode === 'slow') return later(seconds * 1000, () => (socket.destroyed ? undefined : tunnel(req, socket, head)));
    return tunnel(req, socket, head);
  };

  const server = http.createServer(onRequest);
  // Idle connections stay open until the client or the mode ends them, as with the fakes.
  server.keepAliveTimeout = 0;
  server.on('connection', (socket) => track(socket, sockets));
  server.on('upgrade', onUpgrade);
  server.on('clientError', (_, socket) => socket.destroy());

  const listen = (at) =>
    new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(at, bind, () => {
        server.off('error', reject);
        resolve(server.address().port);
      });
    });
  const dropEverything = () =>
    new Promise((resolve) => {
      server.close(() => resolve());
      for (const s of sockets) s.destroy();
      for (const pair of tunnels) pair.forEach((s) => s.destroy());
      for (const t of waits) clearTimeout(t);
      waits.clear();
    });

  const actual = await listen(port);
  return {
    port: actual,
    get mode() {
      return mode;
    },
    /** How many requests 'hang' holds unanswered now (so a test can wait until the client has asked). */
    get hanging() {
      return held.size;
    },
    /**
     * Turns the stand-in to `next` (see MODES); `seconds` is the delay of
     * 'slow'. Resolves once the port is closed ('stopped') or listening again.
     */
    async setMode(next, { seconds: delay = 15 } = {}) {
      if (!MODES.includes(next)) throw new Error(`no stand-in mode ${next}; one of ${MODES.join(', ')}`);
      if (closed) throw new Error('the stand-in is closed');
      const was = mode;
      mode = next;
      seconds = delay;
      if (was === 'hang' && next !== 'hang') for (const s of held) s.destroy();
      if (next !== 'well') for (const pair of tunnels) pair.forEach((s) => s.destroy());
      if (next === 'stopped' && was !== 'stopped') await dropEverything();
      if (was === 'stopped' && next !== 'stopped') await listen(actual);
    },
    /** Stops listening and drops every connection; the fake behind is the caller's to close. */
    async close() {
      if (closed) return;
      closed = true;
      if (mode !== 'stopped') await dropEverything();
      agent.destroy();
    },
  };
}
