// Start-up: process start to the page's first paint, and memory once loaded,
// for our program and for WebKitGTK's own MiniBrowser showing the same page.
import http from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { session, treePss, median } from './common.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 5);
const dist = process.env.VANTLE_PAGES_DIST;
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

function serve(folder) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.webp': 'image/webp' };
  const server = http.createServer((req, res) => {
    const file = path.join(folder, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(folder) || !existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file.endsWith('/') ? path.join(file, 'index.html') : file));
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

async function measure(binary, url) {
  const s = await session(binary);
  const driver = s.driver;
  if (url) await driver.get(url);
  // Wait for the first paint the page itself records.
  let paint = null;
  for (let i = 0; i < 400 && paint === null; i++) {
    paint = await driver.executeScript(
      "const e = performance.getEntriesByName('first-contentful-paint')[0] || performance.getEntriesByName('first-paint')[0]; return e ? e.startTime : (document.readyState === 'complete' ? -1 : null);");
    if (paint === null) await new Promise((r) => setTimeout(r, 25));
  }
  const wall = performance.now() - s.started;
  await new Promise((r) => setTimeout(r, 1500));
  const pss = treePss(s.driverPid);
  await s.stop();
  return { wall, pss };
}

const server = await serve(path.resolve(dist));
const pageUrl = `http://127.0.0.1:${server.address().port}/index.html`;
const ours = [], bare = [];
for (let i = 0; i < runs; i++) {
  ours.push(await measure(process.env.VANTLE_BINARY));
  bare.push(await measure(miniBrowser, pageUrl));
}
server.close();
const row = (name, xs) => {
  const wall = median(xs.map((x) => x.wall)), pss = median(xs.map((x) => x.pss));
  console.log(`${name.padEnd(12)} start to first paint ${wall.toFixed(0).padStart(6)} ms   memory (PSS) ${(pss / 1024).toFixed(1).padStart(7)} MiB`);
  return { wall, pss };
};
console.log(`start-up, median of ${runs} runs (through WebKitWebDriver for both)`);
const a = row('ostravine', ours), b = row('MiniBrowser', bare);
console.log(`ratio        start-up ${(a.wall / b.wall).toFixed(2)} x   memory ${(a.pss / b.pss).toFixed(2)} x   (target: within 1.15 x)`);
