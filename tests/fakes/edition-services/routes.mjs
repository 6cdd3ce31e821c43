// Every route of the editions' web services with a plain default answer.
// Tests script other answers through the control routes (see server.mjs).
// A route is "METHOD path"; a path ending in "*" also matches anything below it.
// `host` says which web host serves it: "maker", "partner" or "both".
// An answer is called with {body, query, headers, host, door, req, res}; `door`
// is the server's own state of sign-ins, grants and check-ins (door.mjs). It
// gives back {status, body, type?}, or {stream: true} when it has answered
// `res` itself (server-sent events, a slow body, a cut connection).
//
// Each area of the services keeps its routes in areas/<area>.mjs: `routes`
// (the route rows) and `signIn` (answers of the sign-in service's calls, by
// call name, for both hosts).
import { consoleAndAccess, doorCalls } from './door.mjs';
import * as areas from './areas/index.mjs';

const ok = () => ({ status: 200, body: { ok: true } });

const areaList = Object.values(areas);

// The sign-in service lives under a different base on each host.
const signInAnswers = Object.assign({}, doorCalls, ...areaList.map((a) => a.signIn ?? {}));
const signInCalls = [
  'start', 'poll', 'whoami',
  'grant-start', 'grant-poll', 'grant-revoke', 'participate', 'place-steward', 'anchor',
  'place-lookup', 'consents', 'consent-set',
  'tamsel', 'tamsel-claim-start', 'tamsel-claim-poll', 'tamsel-withdraw',
  'ask', 'context', 'matrix', 'matrix-link', 'calls', 'calls-export', 'calls-withdraw', 'call',
];
const allSignInCalls = [...new Set([...signInCalls, ...Object.keys(signInAnswers)])];

export const routes = [
  ...allSignInCalls.map((call) => ({ host: 'maker', route: `POST /api/sarnic/app/pair/${call}`, answer: signInAnswers[call] ?? ok })),
  ...allSignInCalls.map((call) => ({ host: 'partner', route: `POST /api/app/pair/${call}`, answer: signInAnswers[call] ?? ok })),

  // The partner's console and access grid.
  ...consoleAndAccess.map((r) => ({ host: 'partner', ...r })),

  ...areaList.flatMap((a) => a.routes ?? []),
];

/** The route a request meets, or undefined. */
export function findRoute(host, method, path) {
  return routes.find((r) => {
    if (r.host !== 'both' && r.host !== host) return false;
    const [m, p] = r.route.split(' ');
    if (m !== method) return false;
    return p.endsWith('*') ? path.startsWith(p.slice(0, -1)) && path.length > p.length - 1 : p === path;
  });
}
