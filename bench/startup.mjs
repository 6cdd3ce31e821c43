// Start-up and memory, our program beside WebKitGTK's own MiniBrowser showing
// the same pages, both timed the same way: from just before the process is
// started to the page's own first contentful paint (`performance.timeOrigin`
// plus the paint entry). Memory: USS and PSS of the program with its web
// processes.
//
// The same work on both sides: a view of one size (ours opens at 1180 x 800;
// MiniBrowser's page sizes its window so that its view is as large, in its
// first script, before anything is laid out), showing the same page files
// from memory, nothing read from disk per request, and the page's load begun
// at the same step: as the process starts. Our program loads its built-in
// pages at once; MiniBrowser is given the page on its command line, so it
// loads it at once too (the driver then takes over a blank window of its own
// beside it, closed once the page shows). Its page comes from a local web
// server holding the files in memory (ours decodes them from its own binary):
// MiniBrowser has no built-in pages, and as a file the page doesn't run. The
// server runs in a process of its own pinned off the processors the run is
// measured on. Each side's line says when its driver's session was made and
// when its page's load began. MiniBrowser also runs the other way, as it was
// started before: no page, its one blank window sent to the page once the
// session is made (its load begins a driver command later than ours, but it
// makes one window, not two). The goal is judged against whichever of the
// two was faster in the run.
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
import { writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { median, holdDisplay, loadAverage, servePinned, allowedProcessors, startToPaint, miniBrowser, FIT_VIEW, SETTLE_MS } from './common.mjs';

// Starts move by 15-50 % from one to the next on a shared machine: 5 rounds told little.
const runs = Number(process.env.BENCH_RUNS ?? 15);
const dist = process.env.VANTLE_PAGES_DIST;
const STARTUP_GOAL = 0.95;

// Busy beside the run: the last allowed processor spins for as long as the sides start.
const busyProcessor = process.env.BENCH_BUSY === '1' ? allowedProcessors().at(-1) : null;
const spinner = busyProcessor === null ? null : spawn('taskset', ['-c', String(busyProcessor), 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' });
process.on('exit', () => spinner?.kill('SIGKILL'));

const releaseDisplay = await holdDisplay();
const server = await servePinned(path.resolve(dist), FIT_VIEW);
const pageUrl = `${server.base}index.html`;
process.on('exit', () => server.close());
const ourPage = (href) => !href.startsWith('about:');
const sides = [
  ...[process.env.VANTLE_BINARY, ...process.argv.slice(2)].map((binary) => ({ name: binary, start: () => startToPaint(binary, ['--automation'], ourPage), seen: [] })),
  { name: 'MiniBrowser, navigated', start: () => startToPaint(miniBrowser, ['--automation'], (href) => href === pageUrl, pageUrl), seen: [], peer: true },
  { name: 'MiniBrowser', start: () => startToPaint(miniBrowser, ['--automation', pageUrl], (href) => href === pageUrl), seen: [], peer: true },
];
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
console.log(`load average (1, 5, 15 min) before ${loadBefore}, after ${loadAfter}; processors ${os.availableParallelism()} (${allowedProcessors().join(',')}), the page server on ${server.processors}`);
if (spinner) console.log(`busy: one spinning process pinned to processor ${busyProcessor} throughout (BENCH_BUSY=1)`);
// The goal is judged against MiniBrowser's faster way in this run.
const peers = sides.filter((x) => x.peer);
const bare = peers.reduce((best, x) => (summary(x).startup < summary(best).startup ? x : best));
const b = summary(bare);
for (const side of sides) {
  const m = summary(side);
  const name = side.name.startsWith('MiniBrowser') ? side.name : path.basename(path.dirname(side.name)) + '/' + path.basename(side.name);
  const views = [...new Set(side.seen.map((x) => x.view))].join(', ');
  const steps = `session made ${median(side.seen.map((x) => x.sessionMs)).toFixed(0)} ms, page's load began ${median(side.seen.map((x) => x.loadMs)).toFixed(0)} ms, view ${views}`;
  console.log(`${name.padEnd(22)} start to first contentful paint ${m.startup.toFixed(0).padStart(6)} ms   USS ${mib(m.uss)} MiB   PSS ${mib(m.pss)} MiB   (${steps})`);
  if (side.peer) continue;
  // Each round's own ratio: how far the figure moves between rounds.
  const rounds = side.seen.map((x, i) => x.startup / bare.seen[i].startup).sort((x, y) => x - y);
  for (const peer of peers.filter((x) => x !== bare)) console.log(`${''.padEnd(22)} (against ${peer.name}: ${(m.startup / summary(peer).startup).toFixed(2)} x)`);
  console.log(`${''.padEnd(22)} ratio start-up ${(m.startup / b.startup).toFixed(2)} x against ${bare.name}, the faster way here`);
  console.log(`${''.padEnd(22)}   (median of the rounds' own ${median(rounds).toFixed(2)} x, ${rounds[0].toFixed(2)}-${rounds.at(-1).toFixed(2)})   USS ${(m.uss / b.uss).toFixed(2)} x   PSS ${(m.pss / b.pss).toFixed(2)} x`);
}
console.log(`goal                   start-up at most ${STARTUP_GOAL} x MiniBrowser's, its faster way: ${summary(sides[0]).startup / b.startup <= STARTUP_GOAL ? 'met' : 'missed'}`);
