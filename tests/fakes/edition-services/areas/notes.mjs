// Notes sharing (each share and withdrawal must carry a check-in the door
// verified), the maker's journal feed and the partner's magazine site, and an
// address that redirects to mailto:, for outside links that try to lead the
// window away.
import { canonicalHash } from '../door.mjs';
import { json } from './answers.mjs';

const refused = (error) => ({ status: 403, body: { ok: false, error } });

/** A verified check-in of this grant for exactly this session string. */
const signed = (door, grantId, session) =>
  door.checkins.some((c) => c.verified && c.grantId === grantId && c.kind === 'share' && c.session === session);

function share({ door, body }) {
  const note = body?.note;
  if (!note || typeof note !== 'object') return { status: 400, body: { error: 'A share needs a note.' } };
  const id = canonicalHash(note, 22);
  if (!signed(door, body.grantId, `share:${id}`)) return refused('That note is not signed by a live grant.');
  door.sharedNotes.set(id, { note, grantId: body.grantId });
  return { status: 200, body: { ok: true, id } };
}

function withdraw({ door, body }) {
  const id = String(body?.id ?? '');
  if (!signed(door, body?.grantId, `share:${id}:withdraw`)) return refused('That withdrawal is not signed by a live grant.');
  door.sharedNotes.delete(id);
  return { status: 200, body: { ok: true } };
}

const words = (n) => Array.from({ length: n }, (_, i) => `word${i}`).join(' ');

/** The journal as the feed gives it: the newest piece first. */
export const journalPosts = [
  {
    slug: 'the-roof-we-share',
    number: 3,
    title: 'The roof we share',
    dek: 'Three calls in a row came back to the same leak.',
    date: '2026-06-29',
    strand: 'commons',
    byline: 'Ostravine',
    window: '15 to 29 June',
    body:
      '<p>It started with a bucket. <a href="https://ostravine.app/calls/15">Read the call</a>.</p>' +
      '<script>window.__journalHacked = true</script>' +
      '<img src="missing.webp" onerror="window.__journalHacked = true">' +
      '<p><a href="javascript:window.__journalHacked = true">a trap</a></p>' +
      `<p>${words(400)}</p>`,
    pressure: 4.2,
    spine: 'shared-roof',
    receipts: ['<p>From the call of <a href="https://ostravine.app/calls/22" onclick="window.__journalHacked = true">22 June</a></p>'],
    langs: ['fr', 'de'],
  },
  {
    slug: 'slow-money',
    title: 'Slow money',
    dek: 'Why the fund waits a season.',
    date: '2026-06-01',
    strand: 'money',
    byline: 'Ostravine',
    window: '',
    body: `<p>${words(100)}</p>`,
    receipts: [],
    langs: [],
  },
];

const magazinePage = (title) => `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head>
<body><h1 id="masthead">${title}</h1><p>Test issue of the partner's magazine.</p></body></html>`;

export const routes = [
  { host: 'partner', route: 'POST /api/notes/share', answer: share },
  { host: 'partner', route: 'POST /api/notes/withdraw', answer: withdraw },
  { host: 'maker', route: 'GET /editorial/ostravine', answer: json({ posts: journalPosts }) },
  {
    host: 'maker',
    route: 'GET /bounce',
    answer: ({ res, cors }) => {
      res.writeHead(302, { ...cors, Location: 'mailto:x@example.test' });
      res.end();
      return { stream: true };
    },
  },
  { host: 'partner', route: 'GET /magazine/api/health', answer: json({ issue: 12 }) },
  { host: 'partner', route: 'GET /magazine', answer: () => ({ status: 200, body: magazinePage('Tovrin Magazine, the issue'), type: 'text/html' }) },
  { host: 'partner', route: 'GET /magazine/atlas', answer: () => ({ status: 200, body: magazinePage('Tovrin Magazine, the Atlas'), type: 'text/html' }) },
];
