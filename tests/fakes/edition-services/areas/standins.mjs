// Loopback pages that stand in for the outside pages the app frames: the call
// room and the partner channel. Each keeps what it sees in `window.seen`
// (messages received, its address), for tests that look inside the frame.
import { standInRoom } from './sessions.mjs';

const page = (title, script) => () => ({
  status: 200,
  type: 'text/html; charset=utf-8',
  body: `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head>
<body style="background:#111;color:#eee;font:14px sans-serif"><h1>${title}</h1>
<script>
window.seen = { address: location.href, messages: [] };
window.addEventListener('message', (e) => window.seen.messages.push({ origin: e.origin, data: e.data }));
${script}
</script></body></html>`,
});

// The channel says it is ready, and holds two inner frames the tests speak
// through: one on another origin (localhost), one on its own.
const channel = page(
  'Stand-in channel',
  `parent.postMessage({ type: 'brimfold:ready' }, '*');
for (const [name, origin] of [['foreign', 'http://localhost:' + location.port], ['inner', location.origin]]) {
  const f = document.createElement('iframe');
  f.name = name;
  f.src = origin + '/watch/inner';
  document.body.appendChild(f);
}`,
);

export const routes = [
  { host: 'maker', route: `GET /${standInRoom}`, answer: page('Stand-in call room', '') },
  { host: 'partner', route: 'GET /watch/', answer: channel },
  { host: 'partner', route: 'GET /watch/inner', answer: page('Inner frame', '') },
];
