// Weekly sessions on the collective's own origin.
import { json, ok } from './answers.mjs';

export const routes = [
  { host: 'both', route: 'GET /api/sarnIC', answer: json({ sessions: [] }) },
  { host: 'both', route: 'GET /api/sarnIC/*', answer: json({}) },
  { host: 'both', route: 'POST /api/sarnIC/*', answer: ok },
];
