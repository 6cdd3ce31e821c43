// What the first page costs and what waits for later: the scripts and style
// sheets the window has loaded once the first screen is up (raw and brotli),
// then every other chunk of the page build, which loads only when a panel
// asks for it. The first page must stay within 120 KiB brotli.
// The sizes are of the files as built; the program stores them brotli-compressed.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { session } from './common.mjs';

const LIMIT_KIB = 120;
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const dist = path.resolve(process.env.VANTLE_PAGES_DIST);
const assets = path.join(dist, 'assets');

// The page build is served over HTTP to WebKitGTK's MiniBrowser, so every
// file the first screen asks for is seen, the lazily imported ones included
// (the program's own scheme keeps no such record).
const requested = new Set();
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.wasm': 'application/wasm' };
const server = http.createServer((req, res) => {
  const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(dist, url);
  requested.add(url);
  if (!file.startsWith(dist) || !existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const pageUrl = `http://127.0.0.1:${server.address().port}/index.html`;
const s = await session(miniBrowser, { args: ['--automation', pageUrl] });
try {
  let shown = false;
  for (let i = 0; i < 400 && !shown; i++) {
    for (const h of await s.driver.getAllWindowHandles()) {
      await s.driver.switchTo().window(h);
      if (await s.driver.executeScript(`return location.href === arguments[0] && !!document.querySelector('.rail')`, pageUrl)) shown = true;
      if (shown) break;
    }
    if (!shown) await new Promise((r) => setTimeout(r, 50));
  }
  if (!shown) throw new Error('the first screen never showed');
  // Let anything the first screen starts on its own arrive.
  await new Promise((r) => setTimeout(r, 2000));
} finally {
  await s.stop();
  server.close();
}
const loaded = [...requested];

const size = (file) => {
  const bytes = readFileSync(file);
  return { raw: bytes.length, br: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length };
};
const kib = (n) => `${(n / 1024).toFixed(1).padStart(8)} KiB`;
const line = (name, { raw, br }) => console.log(`  ${name.padEnd(48)} ${kib(raw)} raw ${kib(br)} brotli`);

const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
const fromHtml = [...html.matchAll(/(?:src|href)="\/assets\/([^"]+)"/g)].map((m) => m[1]);
const first = new Set([...fromHtml, ...loaded.filter((p) => p.startsWith('/assets/')).map((p) => p.slice('/assets/'.length))]);
const kind = (f) => path.extname(f);
const chunks = readdirSync(assets).filter((f) => ['.js', '.css', '.wasm'].includes(kind(f))).sort();

let total = { raw: 0, br: 0 };
const add = (t, x) => ({ raw: t.raw + x.raw, br: t.br + x.br });
console.log('first page (index.html and what it loaded before the first screen settled)');
const page = size(path.join(dist, 'index.html'));
line('index.html', page);
total = add(total, page);
for (const ext of ['.js', '.css']) {
  let part = { raw: 0, br: 0 };
  for (const f of chunks.filter((c) => first.has(c) && kind(c) === ext)) {
    const x = size(path.join(assets, f));
    line(f, x);
    part = add(part, x);
  }
  line(ext === '.js' ? '= script' : '= style', part);
  total = add(total, part);
}
line('= first page', total);

console.log('loaded later, when a panel asks for it');
let later = { raw: 0, br: 0 };
for (const f of chunks.filter((c) => !first.has(c))) {
  const x = size(path.join(assets, f));
  line(f, x);
  later = add(later, x);
}
line('= lazily loaded', later);

const over = total.br / 1024 > LIMIT_KIB;
console.log(`first page ${(total.br / 1024).toFixed(1)} KiB brotli (no peer): ${over ? 'OVER' : 'within'} the goal of at most ${LIMIT_KIB} KiB`);
process.exitCode = over ? 1 : 0;
