// Signed manifests of the companion programs, and the update check.
import { json } from './answers.mjs';

export const routes = [
  { host: 'maker', route: 'GET /api/vantle/update', answer: () => ({ status: 204, body: null }) },
  { host: 'maker', route: 'GET /app/node/latest.json', answer: json({}) },
  { host: 'maker', route: 'GET /app/exchange/latest.json', answer: json({}) },
  { host: 'both', route: 'GET /app/simplex/latest.json', answer: json({}) },
];
