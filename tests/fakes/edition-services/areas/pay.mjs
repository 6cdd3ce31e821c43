// The partner's payment service: every call is a JSON POST. A wallet exists
// once created for an alias; a session header must name a live session.
// Wallets by alias, per running server (its door stands for it).
const byServer = new WeakMap();
const walletsOf = (door) => {
  if (!byServer.has(door)) byServer.set(door, new Map());
  return byServer.get(door);
};

const sample = (alias) => [
  {
    urn: `urn:tovrin:acct:${alias}`,
    metadata: { name: 'Everyday', default_asset: 'QUSD' },
    balance: { QUSD: { current: '42.50' }, 'KSM/12': { current: '0' } },
  },
  {
    accountUrn: `urn:tovrin:card:${alias}`,
    name: 'Tovrin Card',
    medium: 'VIRTUAL_CARD',
    details: { card_type: 'VIRTUAL', card_status: 'ACTIVE', card_last_four: '4242', card_provider: 'VISA' },
    available: { QUSD: { current: '42.50' } },
  },
];

function withSession({ door, headers }, answer) {
  const token = headers['x-tovrin-session'];
  if (token !== undefined) {
    const session = door.sessions.get(token);
    if (!session || session.revoked) return { status: 401, body: { error: 'session expired' } };
  }
  return answer();
}

const alias = (body) => (typeof body?.alias === 'string' ? body.alias : '');

export const routes = [
  {
    host: 'both',
    route: 'POST /api/wallet/balance',
    answer: (req) => withSession(req, () => ({ status: 200, body: { accounts: walletsOf(req.door).get(alias(req.body)) ?? [] } })),
  },
  {
    host: 'both',
    route: 'POST /api/wallet/init',
    answer: (req) =>
      withSession(req, () => {
        const name = alias(req.body);
        if (!name) return { status: 400, body: { error: 'an alias is needed' } };
        const wallets = walletsOf(req.door);
        if (!wallets.has(name)) wallets.set(name, sample(name));
        return { status: 200, body: { accounts: wallets.get(name) } };
      }),
  },
  {
    host: 'both',
    route: 'POST /api/wallet/transactions',
    answer: (req) =>
      withSession(req, () => ({
        status: 200,
        body: {
          transactions: String(req.body?.accountUrn ?? '').includes(':acct:')
            ? [{ id: 't1', description: 'Coffee at the hall', direction: 'OUT', status: 'SETTLED', createdAt: '2026-01-12T10:04:00Z', amount: '-3.20', currency: 'QUSD' }]
            : [],
        },
      })),
  },
  {
    host: 'both',
    route: 'POST /api/wallet/card',
    answer: (req) => withSession(req, () => ({ status: 200, body: { cardUrl: `http://127.0.0.1:47802/card-frame?card=${encodeURIComponent(String(req.body?.accountUrn ?? ''))}` } })),
  },
  { host: 'partner', route: 'GET /card-frame', answer: () => ({ status: 200, type: 'text/html; charset=utf-8', body: '<!doctype html><p>Card 4242</p>' }) },
];
