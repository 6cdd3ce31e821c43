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
//   'drip'      asks the fake, then sends its answer a few bytes a second
//   'reset'     asks the fake, sends its head and half its body, then resets
//               the connection (a TCP RST)
//   'huge'      answers 200 with a JSON body of `bytes` (default 200 MB),
//               made as it is sent and never held whole
//   'wrong-type' the fake's own answer, its type `application/octet-stream`
//               and `text/plain` by turns
//   'wrong-shape' the fake's answer turned to another shape, by turns (or the
//               one `shape` names): `{}`, `[]`, numbers as strings, arrays
//               nested so deep that parsers take them but a recursive walk
//               of the value overflows its stack
//   'redirect-loop' answers 302 to the same path, for ever (its hops aren't
//               counted as requests of their own)
// and for a homeserver in front of its fake:
//   'unknown-token' 401 M_UNKNOWN_TOKEN with `soft_logout`
//   'limit'     429 M_LIMIT_EXCEEDED with `retry_after_ms` (`retryAfterMs`, default 5000)
//   'errors'    500 on every /sync; the rest passes
// Leaving 'hang', 'drip' or 'huge' resets the connections they hold, as a
// host that is restarted would. Every connection (open WebSockets, answers
// still in flight such as a long poll, idle keep-alive ones) is cut when the
// mode turns bad from well ('slow' included), so the client's next request
// meets the new mode on a connection of its own; a handshake in a
// mode with no WebSocket form of its own is answered 200 with a cut body,
// which fails it.
//
// Every request is counted with its time, path and mode, and whether it
// failed (`requests`, `since`, `tooFast`): a test can then hold a client to
// its pace after a failure.
//
// Preflights (OPTIONS) and the fakes' /__control/ routes always pass through:
// the page then reads the bad answer itself rather than a failed preflight,
// and a test can still drive the fake through the fixed port.
import http from 'node:http';
import net from 'node:net';
// The module's own timers, not the global ones: tests that fake the page's
// timers may run this in the same process.
import { setTimeout, clearTimeout, setInterval, clearInterval } from 'node:timers';

export const MODES = [
  'well', 'cut-json', 'html-503', 'hang', 'slow', 'stopped',
  'drip', 'reset', 'huge', 'wrong-type', 'wrong-shape', 'redirect-loop',
  'unknown-token', 'limit', 'errors',
];
/** The modes that only a homeserver's clients make sense of. */
export const HOMESERVER_MODES = ['unknown-token', 'limit', 'errors'];
export const SHAPES = ['empty-object', 'empty-array', 'strings', 'deep'];
// Past the stack of any recursive walk (JSON.parse itself takes it).
const DEPTH = 100000;
// A few bytes a second: far slower than any client waits for, and never stalled for good.
const DRIP_BYTES = 3;
const DRIP_EVERY_MS = 1000;

/** Every number in `value` as a string, at any depth. */
const numbersAsStrings = (value) => {
  if (typeof value === 'number') return String(value);
  if (Array.isArray(value)) return value.map(numbersAsStrings);
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, numbersAsStrings(v)]));
  return value;
};

/** The body `shape` makes of the fake's answer `body` (text). */
export function reshape(shape, body) {
  if (shape === 'empty-object') return '{}';
  if (shape === 'empty-array') return '[]';
  if (shape === 'deep') return '['.repeat(DEPTH) + ']'.repeat(DEPTH);
  try {
    return JSON.stringify(numbersAsStrings(JSON.parse(body)));
  } catch {
    return JSON.stringify({ value: '1' });
  }
}

/**
 * The rule a client is held to after a failure: from a host's first failed
 * answer on, no more than one request in any sliding second, beyond an
 * allowance of `allowance` (2) for requests a client had in flight together
 * when the host failed (a panel's parallel requests each retried once on
 * their own pace). `requests` are one host's, as `since()` gives them.
 * Answers null, or the worst second: { count, from, to, paths }.
 */
export function tooFast(requests, { allowance = 2, windowMs = 1000 } = {}) {
  const failed = requests.filter((r) => r.failedAt != null).map((r) => r.failedAt);
  if (!failed.length) return null;
  const first = Math.min(...failed);
  const after = requests.filter((r) => r.at >= first).sort((a, b) => a.at - b.at);
  let worst = null;
  for (let end = 0, start = 0; end < after.length; end++) {
    while (after[end].at - after[start].at >= windowMs) start++;
    const count = end - start + 1;
    if (count > 1 + allowance && (!worst || count > worst.count)) {
      worst = { count, from: after[start].at, to: after[end].at, paths: [...new Set(after.slice(start, end + 1).map((r) => r.path))] };
    }
  }
  return worst;
}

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

// 'redirect-loop' sends the client back to the same path, marked with the hop,
// so that a followed redirect isn't counted as a request of its own.
const HOP = /[?&]__loop=\d+/;
const hopOf = (url) => {
  const hop = Number(/[?&]__loop=(\d+)/.exec(url)?.[1] ?? 0) + 1;
  const bare = url.replace(/([?&])__loop=\d+&?/, '$1').replace(/[?&]$/, '');
  return `${bare}${bare.includes('?') ? '&' : '?'}__loop=${hop}`;
};

const isSync = (req) => /^\/_matrix\/client\/[^/]+\/sync(\?|$)/.test(req.url);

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
  let options = {}; // the mode's own settings (bytes, type, shape, retryAfterMs)
  let turns = 0; // requests answered in this mode, for the modes that answer by turns
  const requests = []; // every request but preflights and control routes: {at, method, path, mode, failedAt}
  const dripping = new Set(); // answers 'drip' and 'huge' are still sending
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

  /** Asks the fake, then hands its answer (status, headers, whole body) to `then`. */
  const ask = (req, res, then) => {
    const upstream = http.request({ host: targetHost, port: target, method: req.method, path: req.url, headers: req.headers, agent });
    upstream.on('error', () => res.destroy());
    upstream.on('response', (answer) => {
      if (!then) {
        res.writeHead(answer.statusCode, answer.statusMessage, answer.headers);
        return answer.pipe(res);
      }
      const chunks = [];
      answer.on('data', (c) => chunks.push(c));
      answer.on('end', () => {
        const headers = { ...answer.headers };
        delete headers['transfer-encoding'];
        return then(answer.statusCode, headers, Buffer.concat(chunks));
      });
    });
    req.pipe(upstream);
  };
  const forward = (req, res) => ask(req, res, null);
  /** Sends `body` (JSON) with the fake's headers but `type` and a true length. */
  const sendAs = (res, status, headers, body, type = 'application/json') => {
    const bytes = Buffer.from(body);
    res.writeHead(status, { ...headers, 'content-type': type, 'content-length': bytes.length });
    res.end(bytes);
  };
  const matrixError = (req, res, status, body) =>
    sendAs(res, status, cors(req), JSON.stringify(body));

  const drip = (res, status, headers, body) => {
    res.writeHead(status, headers);
    let at = 0;
    const timer = setInterval(() => {
      if (res.destroyed) return clearInterval(timer);
      res.write(body.subarray(at, at + DRIP_BYTES));
      at += DRIP_BYTES;
      if (at >= body.length) {
        clearInterval(timer);
        res.end();
      }
    }, DRIP_EVERY_MS);
    dripping.add(res);
    res.once('close', () => {
      clearInterval(timer);
      dripping.delete(res);
    });
  };

  /** `bytes` of valid JSON, made as the client takes it. */
  const huge = async (req, res, bytes) => {
    res.writeHead(200, { ...cors(req), 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    dripping.add(res);
    res.once('close', () => dripping.delete(res));
    const piece = Buffer.from(`"${'x'.repeat(64 * 1024 - 3)}",`);
    res.write('{"items":[');
    for (let sent = 0; sent < bytes && !res.destroyed; sent += piece.length) {
      if (!res.write(piece)) {
        await new Promise((r) => {
          const go = () => {
            res.off('drain', go).off('close', go);
            r();
          };
          res.on('drain', go).on('close', go);
        });
      }
    }
    if (!res.destroyed) res.end('"end"]}');
  };

  const onRequest = (req, res) => {
    const passes = req.method === 'OPTIONS' || req.url.startsWith('/__control/');
    const now = passes ? 'well' : mode;
    if (!passes) {
      // A bad answer fails once it has been given (or the client gave up on
      // it); a good answer late or mislabelled only if the client gave up.
      const record = { at: Date.now(), method: req.method, path: req.url.split('?')[0], mode: now, failedAt: null };
      // A redirect followed is the same request still going, not one more.
      if (!HOP.test(req.url)) requests.push(record);
      if (now !== 'well') {
        const givesGood = now === 'slow' || now === 'wrong-type' || (now === 'errors' && !isSync(req));
        res.once('close', () => {
          if (!givesGood || !res.writableFinished) record.failedAt = Date.now();
        });
      }
    }
    if (now === 'hang') return track(req.socket, held);
    if (now === 'html-503') {
      req.resume();
      res.writeHead(503, 'Service Temporarily Unavailable', { ...cors(req), 'Content-Type': 'text/html', Server: 'nginx' });
      return res.end(NGINX_503);
    }
    if (now === 'slow') {
      req.pause();
      return later(seconds * 1000, () => forward(req, res));
    }
    if (now === 'huge') {
      req.resume();
      return void huge(req, res, options.bytes ?? 200e6);
    }
    if (now === 'redirect-loop') {
      req.resume();
      res.writeHead(302, { ...cors(req), Location: hopOf(req.url), 'Cache-Control': 'no-store', 'Content-Length': 0 });
      return res.end();
    }
    if (now === 'unknown-token' && (req.headers.authorization || /[?&]access_token=/.test(req.url))) {
      req.resume();
      return matrixError(req, res, 401, { errcode: 'M_UNKNOWN_TOKEN', error: 'Invalid access token passed.', soft_logout: true });
    }
    if (now === 'limit') {
      req.resume();
      const wait = options.retryAfterMs ?? 5000;
      return matrixError(req, res, 429, { errcode: 'M_LIMIT_EXCEEDED', error: 'Too Many Requests', retry_after_ms: wait });
    }
    if (now === 'errors' && isSync(req)) {
      req.resume();
      return matrixError(req, res, 500, { errcode: 'M_UNKNOWN', error: 'Internal server error' });
    }
    const turn = turns++;
    if (now === 'cut-json') {
      return ask(req, res, (_, headers, body) => {
        delete headers['content-length'];
        res.writeHead(200, { ...headers, 'content-type': headers['content-type'] ?? 'application/json' });
        res.end(body.subarray(0, Math.floor(body.length / 2)));
      });
    }
    if (now === 'drip') return ask(req, res, (status, headers, body) => drip(res, status, headers, body));
    if (now === 'reset') {
      return ask(req, res, (status, headers, body) => {
        res.writeHead(status, headers);
        res.write(body.subarray(0, Math.floor(body.length / 2)), () => req.socket.resetAndDestroy());
      });
    }
    if (now === 'wrong-type') {
      const type = options.type ?? (turn % 2 ? 'text/plain' : 'application/octet-stream');
      return ask(req, res, (status, headers, body) => sendAs(res, status, headers, body, type));
    }
    if (now === 'wrong-shape') {
      const shape = options.shape ?? SHAPES[turn % SHAPES.length];
      return ask(req, res, (_, headers, body) => sendAs(res, 200, headers, reshape(shape, body.toString())));
    }
    forward(req, res);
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
    if (mode === 'slow') return later(seconds * 1000, () => (socket.destroyed ? undefined : tunnel(req, socket, head)));
    if (mode === 'reset') return socket.resetAndDestroy();
    if (mode === 'redirect-loop') return socket.end(`HTTP/1.1 302 Found\r\nLocation: ${req.url}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    if (mode === 'well' || mode === 'errors') return tunnel(req, socket, head);
    // A WebSocket has no JSON body to cut: its handshake is answered 200 with half of one, which fails it.
    return socket.end('HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{"error":"unav');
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
    /** Every request so far (preflights and control routes aside): {at, method, path, mode, failedAt}. */
    get requests() {
      return requests;
    },
    /** The requests that came at or after `ms` (a Date.now() time). */
    since: (ms) => requests.filter((r) => r.at >= ms),
    /** How many requests 'hang' holds unanswered now (so a test can wait until the client has asked). */
    get hanging() {
      return held.size;
    },
    /**
     * Turns the stand-in to `next` (see MODES) with the mode's settings:
     * `seconds` ('slow'), `bytes` ('huge'), `type` ('wrong-type'), `shape`
     * ('wrong-shape', one of SHAPES), `retryAfterMs` ('limit'). Resolves
     * once the port is closed ('stopped') or listening again.
     */
    async setMode(next, { seconds: delay = 15, ...settings } = {}) {
      if (!MODES.includes(next)) throw new Error(`no stand-in mode ${next}; one of ${MODES.join(', ')}`);
      if (settings.shape && !SHAPES.includes(settings.shape)) throw new Error(`no shape ${settings.shape}; one of ${SHAPES.join(', ')}`);
      if (closed) throw new Error('the stand-in is closed');
      const was = mode;
      mode = next;
      seconds = delay;
      options = settings;
      turns = 0;
      if (was === 'hang' && next !== 'hang') for (const s of held) s.destroy();
      if (was !== next) for (const res of dripping) res.socket?.destroy();
      // A host that turns bad drops its connections, idle ones too: a client
      // can't then quietly ask again on a fresh one what was cut on an old one.
      if (was === 'well' && next !== 'well') for (const socket of sockets) socket.destroy();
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
