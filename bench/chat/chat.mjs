// Chat in the real window against the fake homeserver (see run): opening the
// panel to the first shown message, first through the sign-in service and
// again from the stored login after a reload; the chunk sizes; memory.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync } from 'node:zlib';
import { median, session, treeMemory } from '../common.mjs';
import { openPanel, seed, signIn, startFakes, waitFor } from './window.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 15);
const ROOMS = 100;
const MEMBERS = 500;
const PAGE = 50;
const dist = path.resolve(process.env.VANTLE_PAGES_DIST);
// The first messages show from the first sync, before chat can be used; the composer shows once it can.
const COMPOSER = '.chat-conversation textarea';

async function once() {
  const fakes = await startFakes();
  seed(fakes.hs, { rooms: ROOMS, members: MEMBERS, page: PAGE });
  const s = await session(process.env.VANTLE_BINARY);
  const { driver } = s;
  const script = (text) => driver.executeScript(text);
  try {
    await signIn(driver);
    // As a member would: the window has been up a moment before the click.
    await new Promise((r) => setTimeout(r, 3000));
    const [first, firstReady] = await openPanel(driver, 'chat', ['.chat-body', COMPOSER]);
    await new Promise((r) => setTimeout(r, 1500));
    const pss = treeMemory(s.programPid()).pss;
    const loaded = await script(`return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.endsWith('.js'))`);

    await driver.navigate().refresh();
    await waitFor(() => script(`return !!document.querySelector('.rail [data-module="chat"]') && !document.querySelector('.intro')`));
    await new Promise((r) => setTimeout(r, 3000));
    const [again, againReady] = await openPanel(driver, 'chat', ['.chat-body', COMPOSER]);
    const rows = await script(`return document.querySelectorAll('[data-message-id]').length`);
    return { first, again, firstReady, againReady, pss, loaded, rows };
  } finally {
    await s.stop();
    await fakes.close();
  }
}

function chunks(loaded) {
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const entry = path.basename(/<script[^>]+src="\/?([^"]+\.js)"/.exec(html)[1]);
  const files = readdirSync(path.join(dist, 'assets')).filter((f) => f.endsWith('.js'));
  const read = (f) => readFileSync(path.join(dist, 'assets', f));
  const size = (list) => list.reduce((t, f) => t + brotliCompressSync(read(f)).length, 0);
  const library = files.filter((f) => read(f).includes('FetchHttpApi'));
  // The page's resource timings name the chunks loaded; where the app's
  // scheme gives none, the chunks holding the library and the screen.
  let names = new Set(loaded.map((n) => path.basename(new URL(n).pathname)).filter((n) => n !== entry));
  if (!names.size) names = new Set([...library, ...files.filter((f) => read(f).includes('Show an alert on this computer when a message arrives'))]);
  return { entry: size([entry]), entryHasLibrary: library.includes(entry), chat: size(files.filter((f) => names.has(f))), count: names.size };
}

const results = [];
for (let i = 0; i < runs; i += 1) results.push(await once());
const c = chunks(results[0].loaded);
const ms = (xs) => `${median(xs).toFixed(0).padStart(6)} ms`;
const verdict = (value, goal) => (value < goal ? 'met' : 'missed');
const first = median(results.map((r) => r.first));
const again = median(results.map((r) => r.again));
const kib = (n) => (n / 1024).toFixed(1).padStart(7);
console.log(`chat: ${ROOMS} rooms, ${MEMBERS} members in the members room, ${PAGE} messages each; median of ${runs} runs (no peer runs here: ours beside the goal)`);
console.log(`  click to first message, through the service  ${ms(results.map((r) => r.first))}   goal: under 1000 ms (${verdict(first, 1000)})`);
console.log(`  click to first message, stored login         ${ms(results.map((r) => r.again))}   goal: under  500 ms (${verdict(again, 500)})`);
console.log(`  click to chat ready to write, the service    ${ms(results.map((r) => r.firstReady))}`);
console.log(`  click to chat ready to write, stored login   ${ms(results.map((r) => r.againReady))}`);
console.log(`  message rows in the document afterwards      ${String(median(results.map((r) => r.rows))).padStart(6)}`);
console.log(`  program and web processes afterwards (PSS)   ${(median(results.map((r) => r.pss)) / 1024).toFixed(1).padStart(6)} MiB`);
console.log(`  first page's script (brotli)                ${kib(c.entry)} KiB   holds the Matrix library: ${c.entryHasLibrary ? 'yes (goal: no)' : 'no'}`);
console.log(`  chunks loaded besides it (brotli)           ${kib(c.chat)} KiB   in ${c.count} files`);
