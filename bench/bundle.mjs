// What the first page costs, as our own program loads it: the page files the
// program is asked for from its start to the first contentful paint and two
// seconds of rest after it (the updater, the version read and whatever else
// starts on its own included), raw and brotli, signed out and signed in; then
// every other chunk of the page build, which loads only when a panel asks for
// it. The program names each page file it is asked for in VANTLE_ASSET_TRACE.
// Everything the program was asked for in that time counts, in both states.
// Signed out, the first page must stay within the size goal. Signed in, chat
// is made ready in the background from the start, so its chunks and the
// Matrix library load too: they count, and are marked; the signed-in state's
// goal is a time, the start to chat ready to write with 1,000 rooms
// (bench/chat).
// Signed in needs a test build (its pages call the fake sign-in service on
// this computer, so run it through bench/run or in a network of its own).
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { session } from './common.mjs';
import { signIn, startFakes, waitFor } from './chat/window.mjs';

const GOAL_KIB = 115;
const binary = path.resolve(process.env.VANTLE_BINARY);
const dist = path.resolve(process.env.VANTLE_PAGES_DIST ?? path.join(path.dirname(binary), 'pages-dist'));
const assets = path.join(dist, 'assets');
const testBuild = (() => {
  try {
    return /^VANTLE_TEST_BUILD:BOOL=ON$/m.test(readFileSync(path.join(path.dirname(binary), 'CMakeCache.txt'), 'utf8'));
  } catch {
    return false;
  }
})();

/** The page files the program was asked for, up to first paint and 2 s after, in a home of its own. */
async function firstPage(folder) {
  const trace = path.join(folder, 'asked');
  const env = { HOME: path.join(folder, 'home'), XDG_DATA_HOME: path.join(folder, 'data'), VANTLE_ASSET_TRACE: trace };
  const s = await session(binary, { env });
  try {
    await waitFor(() => s.driver.executeScript(`return performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint')`));
    await new Promise((r) => setTimeout(r, 2000));
  } finally {
    await s.stop();
  }
  const asked = readFileSync(trace, 'utf8').split('\n').filter(Boolean).map((l) => l.slice(l.indexOf(' ') + 1));
  return new Set(asked.map((p) => (p === '/' ? '/index.html' : p)));
}

/** Signs in once through the fake door, so the next start of this home opens signed in. */
async function signInOnce(folder) {
  const fakes = await startFakes();
  const env = { HOME: path.join(folder, 'home'), XDG_DATA_HOME: path.join(folder, 'data') };
  const s = await session(binary, { env });
  try {
    await signIn(s.driver);
    // The stored login is written before the profile says so; give the store a moment to settle.
    await waitFor(() => s.driver.executeScript(`return JSON.parse(localStorage.getItem('vantle.identity.v1') ?? '{}').signedIn === true`));
  } finally {
    await s.stop();
    await fakes.close();
  }
}

const size = (file) => {
  const bytes = readFileSync(file);
  return { raw: bytes.length, br: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length };
};
const kib = (n) => `${(n / 1024).toFixed(1).padStart(8)} KiB`;
const line = (name, { raw, br }) => console.log(`  ${name.padEnd(48)} ${kib(raw)} raw ${kib(br)} brotli`);
const add = (t, x) => ({ raw: t.raw + x.raw, br: t.br + x.br });

/** The chunks a chunk names: with `later`, also what it imports when asked (dynamic imports). */
const named = (name, later) => {
  const file = path.join(assets, name);
  if (!existsSync(file) || !name.endsWith('.js')) return [];
  const text = readFileSync(file, 'utf8');
  const now = [...text.matchAll(/\bimport\s*(?:[^"'();]*?from\s*)?"\.\/([^"]+\.js)"/g)].map((m) => m[1]);
  return later ? [...now, ...[...text.matchAll(/"(?:\.\/|\/?assets\/)([^"/]+\.(?:js|css))"/g)].map((m) => m[1])] : now;
};
const reach = (roots, later) => {
  const seen = new Set();
  const stack = [...roots];
  while (stack.length) {
    const n = stack.pop();
    if (seen.has(n)) continue;
    seen.add(n);
    stack.push(...named(n, later));
  }
  return seen;
};

/**
 * The asked-for files that only a panel needs (signed in, chat is made ready
 * from the start): a panel's chunks and everything they load, at once or when
 * asked (its libraries), less what the rest of the page needs at once. They
 * count, and are marked.
 */
function panelOnly(files) {
  const asked = [...files].filter((f) => f.startsWith('/assets/')).map((f) => f.slice('/assets/'.length));
  const ofPanels = reach(asked.filter((f) => /Panel-[\w-]+\.js$/.test(f)), true);
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const entry = [...html.matchAll(/src="\/assets\/([^"]+\.js)"/g)].map((m) => m[1]);
  const ofShell = reach([...entry, ...asked.filter((f) => f.endsWith('.js') && !ofPanels.has(f))], false);
  return new Set(asked.filter((f) => ofPanels.has(f) && !ofShell.has(f)).map((f) => `/assets/${f}`));
}

function report(state, asked) {
  const panel = panelOnly(asked);
  console.log(`first page, ${state} (everything the program was asked for up to first paint and 2 s after; * a panel's chunks and what only they load)`);
  let total = { raw: 0, br: 0 };
  let shown = { raw: 0, br: 0 };
  for (const f of [...asked].filter((p) => p === '/index.html' || /\.(js|css|wasm)$/.test(p)).sort()) {
    const file = path.join(dist, f);
    if (!existsSync(file)) continue;
    const x = size(file);
    line(`${panel.has(f) ? '* ' : ''}${path.basename(f)}`, x);
    total = add(total, x);
    if (panel.has(f)) shown = add(shown, x);
  }
  if (panel.size) line(`(of which a panel's and its libraries: ${panel.size} files)`, shown);
  line('= first page', total);
  return total;
}

const scratch = mkdtempSync(path.join(os.tmpdir(), 'vantle-bundle-'));
const totals = [];
const everyFirst = new Set();
try {
  const out = path.join(scratch, 'out');
  const outFiles = await firstPage(out);
  totals.push(['signed out', report('signed out', outFiles)]);
  outFiles.forEach((f) => everyFirst.add(f));
  if (testBuild) {
    const member = path.join(scratch, 'in');
    await signInOnce(member);
    const inFiles = await firstPage(member);
    totals.push(['signed in', report('signed in', inFiles)]);
    inFiles.forEach((f) => everyFirst.add(f));
  } else {
    console.log('first page, signed in: needs a test build (bench/bundle.mjs with VANTLE_BINARY=build/test/ostravine)');
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

console.log('loaded later, when a panel asks for it');
let later = { raw: 0, br: 0 };
for (const f of readdirSync(assets).filter((c) => /\.(js|css|wasm)$/.test(c) && !everyFirst.has(`/assets/${c}`)).sort()) {
  const x = size(path.join(assets, f));
  line(f, x);
  later = add(later, x);
}
line('= lazily loaded', later);

let over = false;
for (const [state, total] of totals) {
  const k = total.br / 1024;
  if (state === 'signed out') {
    over ||= k > GOAL_KIB;
    console.log(`first page ${state}: ${k.toFixed(1)} KiB brotli (no peer): ${k > GOAL_KIB ? 'OVER' : 'within'} the goal of at most ${GOAL_KIB} KiB`);
  } else {
    console.log(`first page ${state}: ${k.toFixed(1)} KiB brotli, all of it loaded by first paint + 2 s (its goal is a time: start to chat ready to write, 1,000 rooms, under 1.5 s; bench/chat)`);
  }
}
process.exitCode = over ? 1 : 0;
