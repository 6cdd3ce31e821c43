// The shared plugin registry and asks.
import { json, ok } from './answers.mjs';

export const routes = [
  { host: 'both', route: 'GET /plugins.json', answer: json({ plugins: [] }) },
  { host: 'both', route: 'GET /api/plugins/asks', answer: json({ asks: [] }) },
  { host: 'both', route: 'POST /api/plugins/ask', answer: ok },
];
