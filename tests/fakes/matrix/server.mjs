// A fake Matrix homeserver for tests: the client-server API calls the chat
// module and a scripted second member need, in memory, Node built-ins only.
//
//   node server.mjs [--port N]      (0 picks a free port; prints {"port": N})
//
// Unknown paths answer 404 M_UNRECOGNIZED and are reported on standard error,
// so a client reaching for something the fake lacks is seen at once.
// Control routes:
//   POST /__control/account  {localpart, displayname?}  a user (made when new) and a fresh login
//   POST /__control/script   {method, path, status, body, times?}  the next matching requests answer so
//   GET  /__control/log      the requests so far: {method, path, query, body, userId}
//   POST /__control/reset    forgets everything
// A slow server for tests in this process: `delay(ms)` holds every request
// (but preflights and control routes) that long before it is handled, and
// `delay(0)` lets those held go at once. With a misbehaving stand-in in front
// (tests/fakes/misbehaving), `url` is the stand-in's address: the one members
// are handed and that `baseUrl` gives.
// A homeserver whose syncs go wrong, for tests in this process:
// `answerSync({status, body})` answers every /sync so (`{}` with 200, a 500,
// a 429 …) until `answerSync(null)`; every other route stays well.
import http from 'node:http';
import { setTimeout } from 'node:timers';
import { pathToFileURL } from 'node:url';
import { livekitRoutes } from './livekit.mjs';
import { routes } from './routes.mjs';
import { MatrixError, addUser, createRoom, createStore, getRoom, join, login, nextChange } from './store.mjs';
import { buildSync } from './sync.mjs';

/** The account that makes the members room, as a collective's door service would. */
export const SERVICE_LOCALPART = 'tovrin_appservice';

// The homeserver of this process, for the fake sign-in service's `matrix` call.
let running = null;
export const currentHomeserver = () => running;

/** The sync's filter: inline JSON or a stored filter's id. */
function syncFilter(store, userId, filterParam) {
  let filter = {};
  if (filterParam && filterParam.startsWith('{')) {
    try {
      filter = JSON.parse(filterParam);
    } catch {
      throw new MatrixError(400, 'M_BAD_JSON', 'The filter is not JSON');
    }
  } else if (filterParam) {
    filter = store.users.get(userId).filters[Number(filterParam)];
    if (!filter) throw new MatrixError(400, 'M_INVALID_PARAM', 'No such filter');
  }
  return filter ?? {};
}

async function sync(store, { auth, query, token }, closed) {
  const since = query.get('since') ? Number(query.get('since').slice(1)) : 0;
  if (query.get('since') && !/^s\d+$/.test(query.get('since'))) throw new MatrixError(400, 'M_INVALID_PARAM', 'Unknown sync token');
  const filter = syncFilter(store, auth.userId, query.get('filter'));
  const wanted = Number(filter.room?.timeline?.limit);
  const limit = Number.isFinite(wanted) && wanted > 0 ? wanted : 10;
  const lazy = filter.room?.state?.lazy_load_members === true;
  const redundant = filter.room?.state?.include_redundant_members === true;
  const deadline = Date.now() + Math.min(Number(query.get('timeout') ?? 0) || 0, 60000);
  for (;;) {
    const answer = buildSync(store, { userId: auth.userId, token, since, limit, lazy: lazy && !redundant ? 'once' : lazy, filter });
    if (!answer.empty || since === 0 || Date.now() >= deadline || closed()) return answer.body;
    await nextChange(store, deadline - Date.now());
  }
}

export function startHomeserver({ port = 0, serverName = '127.0.0.1', bind = '127.0.0.1', quiet = false, url = null } = {}) {
  let store = createStore(serverName);
  const log = [];
  let scripts = [];
  let membersRoom = null;
  let closing = false;
  let delayMs = 0;
  const held = new Map();
  let syncAnswer = null;

  const headers = (req) => ({
    'Access-Control-Allow-Origin': req.headers.origin || '*',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || 'Content-Type, Authorization, Accept',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  });
  const send = (req, res, status, body) => {
    if (res.writableEnded || res.destroyed) return;
    res.writeHead(status, { ...headers(req), 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  };

  /** A user with a fresh login who is in the members room: what the sign-in service hands out. */
  function provision(localpart, displayname) {
    const userId = addUser(store, localpart, { displayname });
    if (!membersRoom) {
      const service = addUser(store, SERVICE_LOCALPART, { displayname: 'Members room' });
      membersRoom = createRoom(store, service, { name: 'Members', preset: 'public_chat' }).id;
    }
    join(store, getRoom(store, membersRoom), userId);
    return { ...login(store, userId), room_id: membersRoom };
  }

  function control(req, res, path, body) {
    if (req.method === 'GET' && path === '/__control/log') return send(req, res, 200, log);
    if (req.method === 'POST' && path === '/__control/reset') {
      store = createStore(serverName);
      log.length = 0;
      scripts = [];
      membersRoom = null;
      return send(req, res, 200, {});
    }
    if (req.method === 'POST' && path === '/__control/account') {
      const userId = addUser(store, String(body?.localpart), { displayname: body?.displayname });
      return send(req, res, 200, login(store, userId));
    }
    if (req.method === 'POST' && path === '/__control/script') {
      scripts.push({ method: 'POST', status: 500, body: { errcode: 'M_UNKNOWN', error: 'scripted failure' }, times: 1, ...body });
      return send(req, res, 200, {});
    }
    return send(req, res, 404, { errcode: 'M_UNRECOGNIZED', error: 'no such control route' });
  }

  async function handle(req, res, raw) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const path = url.pathname;
    if (req.method === 'OPTIONS') {
      res.writeHead(204, headers(req));
      return res.end();
    }
    let body = null;
    if (raw) {
      try {
        body = JSON.parse(raw);
      } catch {
        return send(req, res, 400, { errcode: 'M_NOT_JSON', error: 'Content not JSON.' });
      }
    }
    if (path.startsWith('/__control/')) return control(req, res, path, body);

    const token = String(req.headers.authorization ?? '').replace(/^Bearer /, '') || url.searchParams.get('access_token') || '';
    const session = store.tokens.get(token);
    log.push({ method: req.method, path, query: url.search, body, userId: session?.userId ?? null });

    const script = scripts.find((s) => s.method === req.method && path.startsWith(s.path) && s.times > 0);
    if (script) {
      script.times -= 1;
      return send(req, res, script.status, script.body);
    }

    const params = { query: url.searchParams, body, token };
    try {
      if (req.method === 'GET' && path === '/_matrix/client/v3/sync') {
        if (syncAnswer) return send(req, res, syncAnswer.status, syncAnswer.body);
        if (!session) throw new MatrixError(401, token ? 'M_UNKNOWN_TOKEN' : 'M_MISSING_TOKEN', 'Invalid access token');
        return send(req, res, 200, await sync(store, { ...params, auth: { ...session, token } }, () => closing || res.destroyed));
      }
      for (const [method, pattern, handler, options] of [...routes, ...livekitRoutes]) {
        if (method !== req.method) continue;
        const m = pattern.exec(path);
        if (!m) continue;
        if (!options?.open && !session) {
          throw new MatrixError(401, token ? 'M_UNKNOWN_TOKEN' : 'M_MISSING_TOKEN', token ? 'Invalid access token' : 'Missing access token');
        }
        const answer = handler(store, { ...params, params: m.slice(1), auth: session ? { ...session, token } : null });
        if (answer && answer.status && answer.body) return send(req, res, answer.status, answer.body);
        return send(req, res, 200, answer);
      }
      if (!quiet) process.stderr.write(`fake homeserver: no route for ${req.method} ${path}\n`);
      return send(req, res, 404, { errcode: 'M_UNRECOGNIZED', error: `Unrecognized request ${req.method} ${path}` });
    } catch (e) {
      if (e instanceof MatrixError) return send(req, res, e.status, { errcode: e.errcode, error: e.message });
      process.stderr.write(`fake homeserver: ${req.method} ${path} failed: ${e.stack}\n`);
      return send(req, res, 500, { errcode: 'M_UNKNOWN', error: String(e.message) });
    }
  }

  return new Promise((resolve, reject) => {
    const sockets = new Set();
    const server = http.createServer((req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        const go = () => void handle(req, res, Buffer.concat(chunks).toString('utf8'));
        if (!delayMs || req.method === 'OPTIONS' || req.url.startsWith('/__control/')) return go();
        const timer = setTimeout(() => {
          held.delete(timer);
          go();
        }, delayMs);
        held.set(timer, go);
      });
    });
    // Idle connections stay open until the client or close() ends them, as in
    // the edition services' fake: on a busy machine a client may otherwise send
    // on one the server is just closing and see the request fail.
    server.keepAliveTimeout = 0;
    server.on('connection', (s) => {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
    });
    server.once('error', reject);
    server.listen(port, bind, () => {
      const actual = server.address().port;
      const homeserver = {
        port: actual,
        baseUrl: url ?? `http://${bind}:${actual}`,
        serverName,
        provision,
        get store() {
          return store;
        },
        get membersRoom() {
          return membersRoom;
        },
        log,
        answerSync(answer) {
          syncAnswer = answer;
        },
        delay(ms) {
          delayMs = ms;
          if (ms) return;
          for (const [timer, go] of held) {
            clearTimeout(timer);
            go();
          }
          held.clear();
        },
        close: () =>
          new Promise((done) => {
            if (running === homeserver) running = null;
            closing = true;
            for (const wake of store.waiters) wake();
            server.close(() => done());
            // Long polls still open end now rather than at their time-out.
            setTimeout(() => sockets.forEach((s) => s.destroy()), 50);
          }),
      };
      running = homeserver;
      resolve(homeserver);
    });
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const at = process.argv.indexOf('--port');
  const homeserver = await startHomeserver({ port: at >= 0 ? Number(process.argv[at + 1]) : 0 });
  process.stdout.write(`${JSON.stringify({ port: homeserver.port })}\n`);
  const stop = () => homeserver.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
