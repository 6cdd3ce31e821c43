// Every path the pages call on the editions' web services, by the edition
// field that gives its base address. The fake services in the tests answer
// exactly these.
import type { EditionConfig } from '../edition/editions';
import { hosts } from '../edition/hosts';
import { serviceUrl } from './service';

export const serviceRoutes = {
  // base: signIn.pair (calls are "{pair}/{name}")
  signIn: [
    'start', 'poll', 'whoami',
    'grant-start', 'grant-poll', 'grant-revoke', 'participate', 'place-steward', 'anchor',
    'place-lookup', 'consents', 'consent-set',
    'tamsel', 'tamsel-claim-start', 'tamsel-claim-poll', 'tamsel-withdraw',
    'ask', 'context', 'matrix', 'matrix-link', 'calls', 'calls-export', 'calls-withdraw', 'call',
  ],
  // base: the collective's origin (ostravineBase)
  origin: [
    '/api/vantle/feedback', '/api/sarnIC',
    '/api/wallet/balance', '/api/wallet/init', '/api/wallet/transactions', '/api/wallet/card',
  ],
  ops: ['/api/ops/me', '/api/ops/app/pair/start', '/api/ops/app/pair/poll', '/api/ops/app/signout'],
  access: ['/api/access', '/api/access/me', '/api/access/propose'],
  invite: ['/api/vantle/invite'],
  share: ['/api/notes/share', '/api/notes/withdraw'],
  asks: ['/plugins.json', '/api/plugins/asks', '/api/plugins/ask'],
  explorer: ['/api/explorer', '/api/explorer/members'],
  maker: [
    '/editorial/ostravine', '/api/vantle/drip', '/api/vantle/update',
    '/app/node/latest.json', '/app/exchange/latest.json', '/app/simplex/latest.json',
  ],
} as const;

export type ServiceBase = keyof typeof serviceRoutes;

/** The base address an edition gives a kind of service, or null when it has none. */
export function serviceBase(edition: EditionConfig, kind: ServiceBase): string | null {
  switch (kind) {
    case 'signIn': return edition.signIn.pair;
    case 'origin': return edition.origin || null;
    case 'ops': return edition.ops?.base ?? null;
    case 'access': return edition.access?.base ?? null;
    case 'invite': return edition.invite?.base ?? null;
    case 'share': return edition.share?.base ?? null;
    case 'asks': return edition.asks.base;
    case 'explorer': return edition.explorer.base;
    case 'maker': return hosts.maker;
  }
}

/** The address of one listed route of an edition's service (`tail` for a path below it or a query). */
export function editionRoute<K extends ServiceBase>(
  edition: EditionConfig,
  kind: K,
  path: (typeof serviceRoutes)[K][number],
  tail = '',
): string | null {
  const base = serviceBase(edition, kind);
  return base === null ? null : serviceUrl(base, path) + tail;
}
