// The page shell: feedback, and the page's web fonts.
import { ok } from './answers.mjs';

export const routes = [
  { host: 'both', route: 'POST /api/vantle/feedback', answer: ok },
  // An empty style sheet keeps a test build offline.
  { host: 'both', route: 'GET /fonts.css', answer: () => ({ status: 200, body: '', type: 'text/css' }) },
];
