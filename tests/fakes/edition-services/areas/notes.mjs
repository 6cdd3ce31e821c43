// Notes sharing, the maker's journal feed.
import { json, ok } from './answers.mjs';

export const routes = [
  { host: 'partner', route: 'POST /api/notes/share', answer: json({ url: 'http://127.0.0.1/shared/1' }) },
  { host: 'partner', route: 'POST /api/notes/withdraw', answer: ok },
  { host: 'maker', route: 'GET /editorial/ostravine', answer: json({ items: [] }) },
];
