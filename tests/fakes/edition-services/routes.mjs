// Every route of the editions' web services with a plain default answer.
// Tests script other answers through the control routes (see server.mjs).
// A route is "METHOD path"; a path ending in "*" also matches anything below it.
// `host` says which web host serves it: "maker", "partner" or "both".
// An answer is called with {body, query, headers, host, door}; `door` is the
// server's own state of sign-ins, grants and check-ins (door.mjs).
import { consoleAndAccess, doorCalls } from './door.mjs';

const ok = () => ({ status: 200, body: { ok: true } });
const json = (body) => () => ({ status: 200, body });

// The sign-in service lives under a different base on each host.
const signInCalls = [
  'start', 'poll', 'whoami',
  'grant-start', 'grant-poll', 'grant-revoke', 'participate', 'place-steward', 'anchor',
  'place-lookup', 'consents', 'consent-set',
  'tamsel', 'tamsel-claim-start', 'tamsel-claim-poll', 'tamsel-withdraw',
  'ask', 'context', 'matrix', 'matrix-link', 'calls', 'calls-export', 'calls-withdraw', 'call',
];
const signInDefaults = doorCalls;

export const routes = [
  ...signInCalls.map((call) => ({ host: 'maker', route: `POST /api/sarnic/app/pair/${call}`, answer: signInDefaults[call] ?? ok })),
  ...signInCalls.map((call) => ({ host: 'partner', route: `POST /api/app/pair/${call}`, answer: signInDefaults[call] ?? ok })),

  // The collective's own origin.
  { host: 'both', route: 'POST /api/vantle/feedback', answer: ok },
  { host: 'both', route: 'GET /api/sarnIC', answer: json({ sessions: [] }) },
  { host: 'both', route: 'GET /api/sarnIC/*', answer: json({}) },
  { host: 'both', route: 'POST /api/sarnIC/*', answer: ok },
  { host: 'both', route: 'GET /api/wallet/balance', answer: json({ balances: [] }) },
  { host: 'both', route: 'POST /api/wallet/init', answer: ok },
  { host: 'both', route: 'GET /api/wallet/transactions', answer: json({ transactions: [] }) },
  { host: 'both', route: 'GET /api/wallet/card', answer: json({}) },

  // The partner's console, access grid and invites.
  ...consoleAndAccess.map((r) => ({ host: 'partner', ...r })),
  { host: 'partner', route: 'POST /api/vantle/invite', answer: ok },

  // Notes sharing, plugin registry and asks, explorer.
  { host: 'partner', route: 'POST /api/notes/share', answer: json({ url: 'http://127.0.0.1/shared/1' }) },
  { host: 'partner', route: 'POST /api/notes/withdraw', answer: ok },
  { host: 'both', route: 'GET /plugins.json', answer: json({ plugins: [] }) },
  { host: 'both', route: 'GET /api/plugins/asks', answer: json({ asks: [] }) },
  { host: 'both', route: 'POST /api/plugins/ask', answer: ok },
  { host: 'both', route: 'GET /api/explorer', answer: json({}) },
  { host: 'both', route: 'GET /api/explorer/members', answer: json({ members: [] }) },

  // The maker's own host.
  { host: 'maker', route: 'GET /editorial/ostravine', answer: json({ items: [] }) },
  { host: 'maker', route: 'POST /api/vantle/drip', answer: ok },
  { host: 'maker', route: 'GET /api/vantle/update', answer: () => ({ status: 204, body: null }) },
  { host: 'maker', route: 'GET /app/node/latest.json', answer: json({}) },
  { host: 'maker', route: 'GET /app/exchange/latest.json', answer: json({}) },
  { host: 'both', route: 'GET /app/simplex/latest.json', answer: json({}) },
  { host: 'partner', route: 'POST /app/context', answer: json({}) },

  // The page's web fonts: an empty style sheet keeps a test build offline.
  { host: 'both', route: 'GET /fonts.css', answer: () => ({ status: 200, body: '', type: 'text/css' }) },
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
