// A stand-in for the editions' web services, for tests: Node built-ins only.
//
//   node server.mjs [--maker-port N] [--partner-port N]    (0 picks a free port)
//
// Prints one JSON line {"maker": port, "partner": port} once both listen.
// Every answer carries CORS headers; preflight requests are answered 204.
// Control routes (on either port):
//   POST /__control/script  {host?, method, path, status, body, times?, delayMs?}
//        answers the next `times` (default: every) matching requests this way
//   GET  /__control/log     the requests so far: {host, method, path, query, headers, body}
//   POST /__control/reset   forgets scripts and the log (and every sign-in, grant and check-in)
//   POST /__control/approve {code, userId?, displayName?, exp?, token?, consoleMember?, expire?}
//        approves a waiting sign-in, grant or console code (`expire` lets it run out);
//        `exp` null gives a session token without an expiry
//   GET  /__control/door    codes, sessions, grants and check-ins as the fake holds them
import http from 'node:http';
// The module's own timer, not the global one: tests that fake the page's
// timers run this server in the same process.
import { setTimeout } from 'node:timers';
import { pathToFileURL } from 'node:url';
import { approve, createDoor, resetDoor } from './door.mjs';
import { findRoute } from './routes.mjs';

export function startEditionServices({ makerPort = 0, partnerPort = 0, bind = '127.0.0.1' } = {}) {
  const log = [];
  let scripts = [];
  const door = createDoor();

  const cors = (req) => ({
    'Access-Control-Allow-Origin': req.headers.origin || '*',
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
    'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || 'Content-Type, Accept, Authorization',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  });

  const send = (req, res, status, body, type = 'application/json') => {
    const text = body === null || body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, { ...cors(req), ...(text ? { 'Content-Type': type } : {}) });
    res.end(text);
  };

  const control = (req, res, path, body) => {
    if (req.method === 'GET' && path === '/__control/log') return send(req, res, 200, log);
    if (req.method === 'POST' && path === '/__control/reset') {
      log.length = 0;
      scripts = [];
      resetDoor(door);
      return send(req, res, 200, { ok: true });
    }
    if (req.method === 'POST' && path === '/__control/approve') {
      const answer = approve(door, body);
      return send(req, res, answer.status, answer.body);
    }
    if (req.method === 'GET' && path === '/__control/door') {
      return send(req, res, 200, {
        pairings: [...door.pairings].map(([code, p]) => ({ code, kind: p.kind, status: p.status })),
        sessions: [...door.sessions].map(([token, s]) => ({ token, ...s })),
        grants: [...door.grants].map(([id, g]) => ({ id, ...g })),
        checkins: door.checkins,
        sharedNotes: [...door.sharedNotes].map(([id, s]) => ({ id, ...s })),
      });
    }
    if (req.method === 'POST' && path === '/__control/script') {
      if (!body || typeof body.path !== 'string') return send(req, res, 400, { error: 'a script needs a path' });
      scripts.push({ method: 'POST', status: 200, body: {}, times: Infinity, delayMs: 0, ...body });
      return send(req, res, 200, { ok: true });
    }
    return send(req, res, 404, { error: 'no such control route' });
  };

  const handler = (host) => (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const raw = Buffer.concat(chunks).toString('utf8');
      let body = raw;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        /* keep the text as sent */
      }
      if (req.method === 'OPTIONS') return send(req, res, 204, null);
      if (url.pathname.startsWith('/__control/')) return control(req, res, url.pathname, body);

      log.push({ host, method: req.method, path: url.pathname, query: url.search, headers: req.headers, body });
      const script = scripts.find(
        (s) => s.method === req.method && s.path === url.pathname && (!s.host || s.host === host) && s.times > 0,
      );
      if (script) {
        script.times -= 1;
        return setTimeout(() => send(req, res, script.status, script.body, script.type), script.delayMs);
      }
      const route = findRoute(host, req.method, url.pathname);
      if (!route) return send(req, res, 404, { error: `no route ${req.method} ${url.pathname}` });
      const answer = route.answer({ body, query: url.searchParams, headers: req.headers, host, door, req, res, cors: cors(req) });
      if (answer?.stream) return undefined;
      return send(req, res, answer.status, answer.body, answer.type);
    });
  };

  const listen = (host, port) =>
    new Promise((resolve, reject) => {
      const server = http.createServer(handler(host));
      // Idle connections stay open until the client or close() ends them: a
      // client on a busy machine may otherwise send on one the server is just
      // closing after its keep-alive time, and see the request fail.
      server.keepAliveTimeout = 0;
      server.once('error', reject);
      server.listen(port, bind, () => resolve(server));
    });

  return Promise.all([listen('maker', makerPort), listen('partner', partnerPort)]).then(([maker, partner]) => ({
    maker: maker.address().port,
    partner: partner.address().port,
    log,
    close: () => Promise.all([maker, partner].map((s) => new Promise((r) => s.close(r)))),
  }));
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const arg = (name, fallback) => {
    const at = process.argv.indexOf(name);
    return at >= 0 ? Number(process.argv[at + 1]) : fallback;
  };
  const services = await startEditionServices({ makerPort: arg('--maker-port', 0), partnerPort: arg('--partner-port', 0) });
  process.stdout.write(`${JSON.stringify({ maker: services.maker, partner: services.partner })}\n`);
  const stop = () => services.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
