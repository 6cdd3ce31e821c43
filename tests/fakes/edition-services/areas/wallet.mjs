// The explorer and the test-money drip. Amounts in the drip's answer are
// written as JSON numbers, as the real drip does, including ones above 2^53.
import { json } from './answers.mjs';

// Written by hand so the big amount stays exact in the text.
const dripAnswer = '{"ok":true,"pas":5,"qusd":100,"pending":false,"planck":50000000000000000001}';

const explorerReport = {
  group: {
    community: 7,
    members: { count: 3 },
    state: 'active',
    governedBy: { kind: 'key', address: '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY', isOperator: true },
    lineage: [],
    openProposals: 0,
    decisionMethod: 'membership',
    block: { number: 1000 },
  },
  assetHub: { accounts: [], contracts: [], block: { number: 2000 } },
  tamsels: null,
  recorded: { registered: 'Registered 1 May 2026', line: 'Recorded at the registry.' },
  proofs: [],
  readAt: '2026-05-01T12:00:00Z',
};

export const routes = [
  { host: 'both', route: 'GET /api/explorer', answer: json(explorerReport) },
  { host: 'both', route: 'POST /api/explorer/members', answer: json({ members: [], line: '' }) },
  {
    host: 'maker',
    route: 'POST /api/vantle/drip',
    answer: ({ body }) =>
      typeof body?.address === 'string' && body.address
        ? { status: 200, body: dripAnswer, type: 'application/json' }
        : { status: 400, body: { ok: false, error: 'That is not an address the drip can send to.' } },
  },
];
