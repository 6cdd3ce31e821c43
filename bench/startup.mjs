// Start-up and memory, our program beside WebKitGTK's own MiniBrowser showing
// the same pages, both timed the same way: from just before the process is
// started to the page's own first contentful paint (`performance.timeOrigin`
// plus the paint entry). Memory: USS and PSS of the program with its web
// processes.
//
// The same work on both sides: one window with one web view, under WebDriver,
// showing the same page files from memory in the process tree being timed or
// beside it, with nothing read from disk per request. Our program shows its
// built-in pages in the view the driver takes over. MiniBrowser is started
// with no page, so the driver takes over its one blank view too, and is sent
// to the page at once; given the page on its command line, it made a second,
// blank window and web view for the driver beside the page's. Its page comes
// from a local web server holding the files in memory (ours decodes them from
// its own binary): MiniBrowser has no built-in pages, and as a file the page
// doesn't run. Each side's line says when its driver's session was made and
// when its page's load began. BENCH_OLD_PEER=1 adds MiniBrowser the way it
// was started before (page on the command line, two windows) as another side.
//   node startup.mjs [other build's program ...]
// Other programs (a build of ours with something changed) take their turns
// beside ours and MiniBrowser, each with its ratio to MiniBrowser. BENCH_OUT
// names a file for every start's figures (JSON). BENCH_BUSY=1 keeps one of
// the processors the run may use busy throughout (a process that only spins,
// pinned to it), so both sides start beside a busy core.
//
// Fair to every side: one start of each, untimed, comes first (it pays for
// whatever the session starts once, such as the accessibility bus, and for
// reading each program from disk); each round starts with another side, so no
// side always follows the same one; and a side starts only once the one
// before has wholly ended.
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { session, treeMemory, median, holdDisplay, loadAverage, serve } from './common.mjs';

// Starts move by 15-50 % from one to the next on a shared machine: 5 rounds told little.
const runs = Number(process.env.BENCH_RUNS ?? 15);
const dist = process.env.VANTLE_PAGES_DIST;
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const SETTLE_MS = 2000;
const STARTUP_GOAL = 0.95;

const PAINT = `const e = performance.getEntriesByName('first-contentful-paint')[0];
  return e ? { at: performance.timeOrigin + e.startTime, href: location.href } : null;`;

/** Switches to the window that shows `wanted` (MiniBrowser also opens a blank one for the driver) and closes the rest. */
async function focusPage(driver, wanted) {
  for (let i = 0; i < 400; i++) {
    const handles = await driver.getAllWindowHandles();
    for (const h of handles) {
      // A window still being made or navigating may refuse a script: look again on the next round.
      const href = await driver.switchTo().window(h).then(() => driver.executeScript('return location.href')).catch(() => null);
      if (href !== null && wanted(href)) {
        for (const other of handles.filter((x) => x !== h)) {
          await driver.switchTo().window(other);
          await driver.close();
        }
        await driver.switchTo().window(h);
        return;
      }
    }
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('the page never showed');
}

async function measure(binary, args, wanted, navigateTo = null) {
  const s = await session(binary, { args });
  try {
    const madeAt = Date.now();
    // Not waiting for the load: the page is timed by its own paint entry.
    if (navigateTo) await s.driver.executeScript('window.location.href = arguments[0]', navigateTo);
    await focusPage(s.driver, wanted);
    let paint = null;
    for (let i = 0; i < 800 && !paint; i++) {
      paint = await s.driver.executeScript(PAINT);
      if (!paint) await new Promise((r) => setTimeout(r, 25));
    }
    if (!paint) throw new Error(`${path.basename(binary)}: no first contentful paint`);
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const origin = await s.driver.executeScript('return performance.timeOrigin');
    // sessionMs: the driver's session made; loadMs: the page's navigation began.
    return { startup: paint.at - s.launchedAt, sessionMs: madeAt - s.launchedAt, loadMs: origin - s.launchedAt, ...treeMemory(s.programPid()) };
  } finally {
    await s.stop();
  }
}

/** The processors this process may run on, as Linux lists them ("6-7", "0,2"). */
function allowedProcessors() {
  const list = /^Cpus_allowed_list:\s*(\S+)/m.exec(readFileSync('/proc/self/status', 'latin1'))?.[1] ?? '0';
  return list.split(',').flatMap((part) => {
    const [from, to = from] = part.split('-').map(Number);
    return Array.from({ length: to - from + 1 }, (_, i) => from + i);
  });
}

// Busy beside the run: the last allowed processor spins for as long as the sides start.
const busyProcessor = process.env.BENCH_BUSY === '1' ? allowedProcessors().at(-1) : null;
const spinner = busyProcessor === null ? null : spawn('taskset', ['-c', String(busyProcessor), 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' });
process.on('exit', () => spinner?.kill('SIGKILL'));

const releaseDisplay = await holdDisplay();
const server = await serve(path.resolve(dist), { inMemory: true });
const pageUrl = `http://127.0.0.1:${server.address().port}/index.html`;
const ourPage = (href) => !href.startsWith('about:');
const sides = [
  ...[process.env.VANTLE_BINARY, ...process.argv.slice(2)].map((binary) => ({ name: binary, start: () => measure(binary, ['--automation'], ourPage), seen: [] })),
  ...(process.env.BENCH_OLD_PEER === '1'
    ? [{ name: 'MiniBrowser, two windows', start: () => measure(miniBrowser, ['--automation', pageUrl], (href) => href === pageUrl), seen: [] }]
    : []),
  { name: 'MiniBrowser', start: () => measure(miniBrowser, ['--automation'], (href) => href === pageUrl, pageUrl), seen: [] },
];
const bare = sides.at(-1);
const loadBefore = loadAverage();
for (const side of sides) await side.start();
for (let i = 0; i < runs; i++)
  for (let k = 0; k < sides.length; k++) {
    const side = sides[(i + k) % sides.length];
    side.seen.push(await side.start());
  }
const loadAfter = loadAverage();
spinner?.kill('SIGKILL');
if (process.env.BENCH_OUT) writeFileSync(process.env.BENCH_OUT, JSON.stringify(sides.map(({ name, seen }) => ({ name, seen }))));
server.close();
releaseDisplay();

const mib = (kb) => (kb / 1024).toFixed(1).padStart(7);
const summary = (side) => ({ startup: median(side.seen.map((x) => x.startup)), uss: median(side.seen.map((x) => x.uss)), pss: median(side.seen.map((x) => x.pss)) });
console.log(`start-up, median of ${runs} rounds (sides by turns, after one untimed start each); memory ${SETTLE_MS} ms after the first paint, program and web processes`);
console.log(`load average (1, 5, 15 min) before ${loadBefore}, after ${loadAfter}; processors ${os.availableParallelism()}`);
if (spinner) console.log(`busy: one spinning process pinned to processor ${busyProcessor} throughout (BENCH_BUSY=1)`);
const b = summary(bare);
for (const side of sides) {
  const m = summary(side);
  const name = side.name.startsWith('MiniBrowser') ? side.name : path.basename(path.dirname(side.name)) + '/' + path.basename(side.name);
  const steps = `session made ${median(side.seen.map((x) => x.sessionMs)).toFixed(0)} ms, page's load began ${median(side.seen.map((x) => x.loadMs)).toFixed(0)} ms`;
  console.log(`${name.padEnd(20)} start to first contentful paint ${m.startup.toFixed(0).padStart(6)} ms   USS ${mib(m.uss)} MiB   PSS ${mib(m.pss)} MiB   (${steps})`);
  if (side === bare) continue;
  // Each round's own ratio: how far the figure moves between rounds.
  const rounds = side.seen.map((x, i) => x.startup / bare.seen[i].startup).sort((x, y) => x - y);
  console.log(`${''.padEnd(20)} ratio start-up ${(m.startup / b.startup).toFixed(2)} x (median of the rounds' own ${median(rounds).toFixed(2)} x, ${rounds[0].toFixed(2)}-${rounds.at(-1).toFixed(2)})   USS ${(m.uss / b.uss).toFixed(2)} x   PSS ${(m.pss / b.pss).toFixed(2)} x`);
}
console.log(`goal                 start-up at most ${STARTUP_GOAL} x MiniBrowser's`);
