// The explorer and the test-money drip.
import { json, ok } from './answers.mjs';

export const routes = [
  { host: 'both', route: 'GET /api/explorer', answer: json({}) },
  { host: 'both', route: 'GET /api/explorer/members', answer: json({ members: [] }) },
  { host: 'maker', route: 'POST /api/vantle/drip', answer: ok },
];
