// Round trip of one command from the page to the back end and back, our
// program beside a bare WebKitGTK program (bench-echo) whose page sends the
// same script message and gets a fixed answer at once. Both are started and
// driven the same way, through WebKitWebDriver, which runs the same loop in
// each page (a page under automation pays for it on every message).
//
// Each round (BENCH_ROUNDS, 3) starts every side afresh and keeps them all
// open together, their pages at rest; the sides then take turns in short
// blocks (BENCH_BLOCKS a round, 20), each block starting with another side,
// so that a slow spell of the machine, which lasts seconds, falls on every
// side alike rather than on whichever ran then. Only one side works at a
// time; the others wait with nothing to do. Single calls are timed in the
// program, finer than the page's clock: calls made back to back arrive one
// round trip apart, and each program notes every arrival
// (VANTLE_BRIDGE_TRACE). Batches of 200 timed by the page average its clock's
// 1 ms step away (with 20 a batch every side read the same 0.300 ms).
//
// Three commands by default (BENCH_COMMAND names others, comma-separated),
// one for each path a command takes in the program: node_status, answered on
// the window's thread; claude_stop of a run that isn't there, which goes
// through its module's queue (a worker thread, in the page's order) and comes
// back through the main loop, doing nothing else; and secret_get of a small
// secret stored first, which goes through the secrets module's queue to the
// keyring. For secret_get two more sides take their turns: the keyring's own
// floor, the same item looked up by a bare libsecret call from C
// (bench-keyring-floor), and the program's own store call alone in a process
// of its own (bench-keyring-store), each lookup timed in that program: what
// is left of ours beyond the store call is the bridge and the queue.
//
// Beside them, when the program's pages are at hand (VANTLE_PAGES_DIST, else
// pages-dist beside the program), the same bare echo showing our own pages
// from a local web server, every command of theirs answered with nothing: it
// carries our pages' weight in the engine (and the collector fitted as our
// program fits it: its helpers to the usable processors, its timer's share)
// but none of our program, so it tells the bridge's cost from the pages'. The
// goal is against the bare echo.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { session, median, percentile, loadAverage, serve } from './common.mjs';

const batches = Number(process.env.BENCH_BATCHES ?? 40);
const batch = 200;
const singles = Number(process.env.BENCH_SINGLES ?? 3000);
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const blocks = Number(process.env.BENCH_BLOCKS ?? 20);
// What one side runs in each block.
const perBlock = { batches: Math.max(1, Math.round(batches / blocks)), singles: Math.round(singles / blocks) };
const commands = (process.env.BENCH_COMMAND ?? 'node_status,claude_stop,secret_get').split(',').map((c) => c.trim()).filter(Boolean);
// The command the sides are running now (set for each of `commands` in turn).
let command = commands[0];
const echoBinary = path.join(path.dirname(process.env.VANTLE_BINARY), 'bench', 'echo', 'bench-echo');
const keyringBinary = (name) => path.join(path.dirname(process.env.VANTLE_BINARY), 'bench', 'keyring', name);
// Each command's arguments; the stored secret's name and value.
const SECRET = { name: 'bench.roundtrip', value: 'a small secret of 32 characters.' };
const ARGS = { claude_stop: { id: 'bench-none' }, secret_get: { name: SECRET.name } };
const argsOf = (cmd) => ARGS[cmd] ?? {};
// Commands the program runs in a module's queue (src/app/dispatch.cpp): for
// them a side more, the bare echo handing each answer to a worker thread and
// back to the main loop, the two hops a queued command takes, and nothing else.
const QUEUED = new Set(['claude_stop', 'secret_get', 'secret_set', 'secret_delete', 'hub_send', 'hub_start', 'claude_ask',
  'node_remove', 'node_set_enabled', 'simplex_remove', 'simplex_set_enabled', 'exchange_set_enabled']);
const pagesDir = path.resolve(process.env.VANTLE_PAGES_DIST ?? path.join(path.dirname(process.env.VANTLE_BINARY), 'pages-dist'));
const GOAL = 1.1;

// Our pages at rest: the shell drawn and the opening animation over (it
// repaints the whole window every frame while it plays).
const AT_REST = `document.readyState === "complete" && !!document.querySelector('.rail') && !document.querySelector('.intro')`;

// One block of the loop every page runs: batches, then single calls back to back.
const LOOP = `async (invoke, cmd, args, n, k, m) => {
  const batched = [];
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    for (let j = 0; j < k; j++) await invoke(cmd, args).catch(() => {});
    batched.push((performance.now() - t) / k);
  }
  for (let i = 0; i < m; i++) await invoke(cmd, args).catch(() => {});
  return { batched };
}`;

/** The last `m` round trips among the arrivals noted in `text`: the gaps between the last m + 1, in ms. */
function singlesOf(text, m) {
  const t = text.trim().split('\n').map(Number);
  const last = t.slice(-(m + 1));
  return last.slice(1).map((x, i) => (x - last[i]) / 1e6);
}

/**
 * Starts `binary` through the driver, waits until `ready` holds in its page,
 * and warms its calls up with `invoke` (an expression naming the page's
 * call). Resolves with the side, holding the first call's answer.
 */
async function open(binary, { args = ['--automation'], env = {}, browserName, ready, invoke, before = null }, trace) {
  const s = await session(binary, { args, env: { ...env, VANTLE_BRIDGE_TRACE: trace }, browserName });
  try {
    for (let i = 0; !(await s.driver.executeScript(`return ${ready}`)); i++) {
      if (i === 400) throw new Error(`${path.basename(binary)}: the page did not come to rest`);
      await new Promise((r) => setTimeout(r, 50));
    }
    await s.driver.manage().setTimeouts({ script: 600000 });
    const value = await s.driver.executeAsyncScript(
      `const [cmd, args, before, done] = arguments;
       const invoke = ${invoke};
       (before ? invoke(before[0], before[1]) : Promise.resolve()).then(() => invoke(cmd, args)).then(async (value) => {
         for (let i = 0; i < 100; i++) await invoke(cmd, args).catch(() => {});
         done({ value });
       }).catch((e) => done(String(e)));`,
      command, argsOf(command), before);
    if (typeof value === 'string') throw new Error(value);
    return { s, trace, invoke, value: value.value };
  } catch (e) {
    await s.stop();
    throw e;
  }
}

/** One block on an open side: `n` batches, then `m` single calls, the singles read from its trace. */
async function block(side, n, m) {
  if (side.lookups) return { batched: [], single: lookups(side.lookups, m) };
  const from = statSync(side.trace).size;
  const result = await side.s.driver.executeAsyncScript(
    `const [cmd, args, n, k, m, done] = arguments;
     (${LOOP})(${side.invoke}, cmd, args, n, k, m).then(done).catch((e) => done(String(e)));`,
    command, argsOf(command), n, batch, m);
  if (typeof result === 'string') throw new Error(result);
  return { batched: result.batched, single: singlesOf(readFileSync(side.trace, 'latin1').slice(from), m) };
}

/** `m` lookups of the stored secret by `program` (bench-keyring-floor or -store), each timed in it, in ms. */
function lookups(program, m) {
  const out = execFileSync(keyringBinary(program), [identifier(), SECRET.name, String(m)], { encoding: 'utf8' });
  return out.trim().split('\n').map((ns) => Number(ns) / 1e6);
}

// The program's entries are kept under its identifier, as `app|identifier` answers.
let programIdentifier = null;
const identifier = () => programIdentifier;

const ours = (scratch, round) =>
  open(process.env.VANTLE_BINARY, {
    // secret_get reads a small secret stored first, as a page stores one.
    before: command === 'secret_get' ? ['secret_set', SECRET] : null,
    // The page at rest, as the echo's is: the shell drawn and the opening
    // animation over (it repaints the whole window every frame while it plays).
    ready: `!!window.__VANTLE_IPC__ && ${AT_REST}`,
    invoke: '(c, a) => window.__VANTLE_IPC__.invoke(c, a)',
  }, path.join(scratch, `ours-${round}.trace`));

// The echo's page: the call alone, or our pages with it, their own commands answered with nothing.
function echoPage(base) {
  const call = `<script>{ const handler = window.webkit.messageHandlers.echo;
    let next = 1;
    window.__ECHO_INVOKE__ = (cmd, args) => handler.postMessage(JSON.stringify({ id: next++, cmd, bytes: false, args }))
      .then((text) => { const reply = JSON.parse(text); if (reply.ok) return reply.value; throw reply.value; }); }</script>`;
  if (!base) return `<!doctype html><head>${call}</head><body>echo</body>`;
  const standIn = `<script>window.__VANTLE_IPC__ = { invoke: (cmd, args) => window.webkit.messageHandlers.echo
    .postMessage(JSON.stringify({ id: 0, cmd, bytes: false, args })).then(() => null), listen() {}, unlisten() {}, deliver() {} };</script>`;
  return readFileSync(path.join(pagesDir, 'index.html'), 'utf8').replace('<head>', `<head>${standIn}${call}`);
}

function echo(scratch, round, value, base, hop = false) {
  const page = path.join(scratch, base ? 'echo-pages.html' : 'echo.html');
  if (!existsSync(page)) writeFileSync(page, echoPage(base));
  const answer = JSON.stringify({ id: 1, ok: true, value });
  // hop: each answer handed to a worker thread and back to the main loop, as a queued command's is.
  const env = hop ? { BENCH_ECHO_HOP: '1' } : {};
  const usable = os.availableParallelism();
  if (base && usable < os.cpus().length && !process.env.JSC_numberOfGCMarkers) env.JSC_numberOfGCMarkers = String(Math.min(usable, 8));
  // Our program holds the collector's timer to a smaller share of the page's time.
  if (base && !process.env.JSC_collectionTimerMaxPercentCPU) env.JSC_collectionTimerMaxPercentCPU = '0.01';
  return open(echoBinary, {
    args: ['--automation', page, answer, ...(base ? [base] : [])],
    env,
    browserName: 'bench-echo',
    ready: `!!window.__ECHO_INVOKE__ && ${base ? AT_REST : 'document.readyState === "complete"'}`,
    invoke: 'window.__ECHO_INVOKE__',
  }, path.join(scratch, `echo-${round}-${base ? 'pages' : hop ? 'hop' : 'bare'}.trace`));
}

async function measure() {
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'vantle-roundtrip-'));
  const server = existsSync(path.join(pagesDir, 'index.html')) ? await serve(pagesDir) : null;
  const base = server && `http://127.0.0.1:${server.address().port}/`;
  const sides = { ours: { batched: [], single: [] }, echo: { batched: [], single: [] }, pages: { batched: [], single: [] } };
  const perRound = [];
  const loadBefore = loadAverage();
  try {
    const floor = command === 'secret_get';
    const queued = QUEUED.has(command);
    const order = ['ours', 'echo', ...(base ? ['pages'] : []), ...(queued ? ['hop'] : []), ...(floor ? ['floor', 'store'] : [])];
    if (queued) sides.hop = { batched: [], single: [] };
    if (floor) Object.assign(sides, { floor: { batched: [], single: [] }, store: { batched: [], single: [] } });
    for (let round = 0; round < rounds; round++) {
      const live = {};
      try {
        // The echo answers with our program's own answer, so ours opens first.
        live.ours = await ours(scratch, round);
        live.echo = await echo(scratch, round, live.ours.value, null);
        if (base) live.pages = await echo(scratch, round, live.ours.value, base);
        if (queued) live.hop = await echo(scratch, round, live.ours.value, null, true);
        if (floor) {
          programIdentifier = await live.ours.s.driver.executeAsyncScript(
            `const done = arguments[0]; window.__VANTLE_IPC__.invoke('plugin:app|identifier', {}).then(done, (e) => done(String(e)));`);
          live.floor = { lookups: 'bench-keyring-floor' };
          live.store = { lookups: 'bench-keyring-store' };
        }
        const got = Object.fromEntries(order.map((side) => [side, { batched: [], single: [] }]));
        for (let b = 0; b < blocks; b++) {
          // Each block starts with another side: none always follows the same one.
          for (let k = 0; k < order.length; k++) {
            const side = order[(round + b + k) % order.length];
            const x = await block(live[side], perBlock.batches, perBlock.singles);
            got[side].batched.push(...x.batched);
            got[side].single.push(...x.single);
          }
        }
        for (const [side, x] of Object.entries(got)) {
          sides[side].batched.push(...x.batched);
          sides[side].single.push(...x.single);
        }
        perRound.push({
          median: median(got.ours.single) / median(got.echo.single),
          p99: percentile(got.ours.single, 0.99) / percentile(got.echo.single, 0.99),
          ...(floor ? { floorMedian: median(got.ours.single) / median(got.floor.single), floorP99: percentile(got.ours.single, 0.99) / percentile(got.floor.single, 0.99) } : {}),
        });
      } finally {
        for (const side of Object.values(live)) await side.s?.stop();
      }
    }
  } finally {
    server?.close();
    rmSync(scratch, { recursive: true, force: true });
  }

  const ms = (x) => `${x.toFixed(3)} ms`;
  const figures = (x) => ({ median: median(x.single), p99: percentile(x.single, 0.99), batched: median(x.batched) });
  const o = figures(sides.ours);
  const e = figures(sides.echo);
  console.log(`round trip of ${command}, ${rounds} rounds of ${blocks} blocks, the sides taking turns; single calls (${perBlock.singles * blocks} a round) timed in the program`);
  const p = base && figures(sides.pages);
  const width = p ? 15 : 10;
  const h = sides.hop && figures(sides.hop);
  for (const [name, f] of [['ostravine', o], ['bare echo', e], ...(p ? [['echo, our pages', p]] : []), ...(h ? [['echo via worker', h]] : [])])
    console.log(`  ${name.padEnd(width)} single median ${ms(f.median)}, 99th percentile ${ms(f.p99)}; batches of ${batch}: median ${ms(f.batched)} per call`);
  console.log(`  ${'ratio'.padEnd(width)} single median ${(o.median / e.median).toFixed(2)} x, 99th percentile ${(o.p99 / e.p99).toFixed(2)} x; batched ${(o.batched / e.batched).toFixed(2)} x`);
  if (p) console.log(`  against the echo showing our pages: single median ${(o.median / p.median).toFixed(2)} x, 99th percentile ${(o.p99 / p.p99).toFixed(2)} x`);
  if (h) console.log(`  against the echo through a worker thread (a queued command's two hops): single median ${(o.median / h.median).toFixed(2)} x, 99th percentile ${(o.p99 / h.p99).toFixed(2)} x;` +
    ` the hops alone: ${(h.median / e.median).toFixed(2)} x the bare echo`);
  const f = sides.floor && figures(sides.floor);
  if (f) {
    console.log(`  ${'keyring floor'.padEnd(width)} single median ${ms(f.median)}, 99th percentile ${ms(f.p99)} (a bare libsecret lookup of the same item, from C)`);
    const st = figures(sides.store);
    console.log(`  ${'our store alone'.padEnd(width)} single median ${ms(st.median)}, 99th percentile ${ms(st.p99)} (secret_store::get_password in a process of its own:` +
      ` ${(st.median / f.median).toFixed(2)} x the floor, ${(st.p99 / f.p99).toFixed(2)} x at the 99th percentile)`);
    console.log(`  ${'against it'.padEnd(width)} single median ${(o.median / f.median).toFixed(2)} x, 99th percentile ${(o.p99 / f.p99).toFixed(2)} x` +
      ` (goal: within ${GOAL} x: ${o.median / f.median <= GOAL && o.p99 / f.p99 <= GOAL ? 'met' : 'missed'});` +
      ` ours less the bare echo's round trip: ${ms(o.median - e.median)} median`);
  }
  // Each round's own ratio, its sides run in the same minute: how far the
  // figure moves between rounds (each starts every program afresh), and their
  // median, which one round caught in a slow spell of the machine moves less
  // than it moves the pooled figures.
  const spread = (k) => {
    const x = perRound.map((r) => r[k]).sort((p, q) => p - q);
    return `${median(x).toFixed(2)} x (${x[0].toFixed(2)}-${x.at(-1).toFixed(2)})`;
  };
  console.log(`  rounds' own ratios, their median: single median ${spread('median')}, 99th percentile ${spread('p99')}`);
  if (f) console.log(`  rounds' own ratios to the keyring floor: single median ${spread('floorMedian')}, 99th percentile ${spread('floorP99')}`);
  console.log(`  load average (1, 5, 15 min) before ${loadBefore}, after ${loadAverage()}`);
  const met = o.median / e.median <= GOAL && o.p99 / e.p99 <= GOAL;
  console.log(`  goal: within ${GOAL} x the bare echo, median and 99th percentile${f ? ' (for secret_get the keyring floor above is its goal)' : `: ${met ? 'met' : 'missed'}`}`);
}

for (const each of commands) {
  command = each;
  await measure();
}
