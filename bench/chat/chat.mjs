// Chat in the real window against the fake homeserver (see run), at three
// sizes of account taken by turns: opening the panel to the first shown
// message through the sign-in service; then the program ended and started
// again, as a member restarts it, from the stored login, and Chat clicked as
// soon as the rail shows it: from the start, and from the click, to the first
// message and to chat ready to write, beside MiniBrowser's start
// to its first paint of the same pages on the same machine; memory once the
// page is at rest with every room in; the web process's CPU time for each
// message while the open room keeps talking; the rows in the document; the
// chunk sizes.
//   node chat.mjs [rooms:members ...]      (100:500 1000:2000 3000:2000 unless told)
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { brotliCompressSync } from 'node:zlib';
import { FIT_VIEW, loadAverage, median, miniBrowser, servePinned, session, startToPaint, treeMemory } from '../common.mjs';
import { openPanel, seed, signIn, startFakes, usage, waitFor, webProcesses } from './window.mjs';
import { appendEvent, getRoom, joinedMembers } from '../../tests/fakes/matrix/store.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 15);
/** Messages written into the open room while its CPU time is counted, one every 200 ms (five a second). */
const TALK = Number(process.env.BENCH_MESSAGES ?? 50);
const PAGE = 50;
const dist = path.resolve(process.env.VANTLE_PAGES_DIST);
// The first messages show from the first sync, before chat can be used; the composer shows once it can.
const COMPOSER = '.chat-conversation textarea';
const GOALS = { first: 1000, again: 500, ready: 1000, growth: 1.5, cpu: 15, startReady: 1500 };
// The size the start-to-ready goal is set for.
const GOAL_ROOMS = 1000;

const sizes = (process.argv.slice(2).length ? process.argv.slice(2) : ['100:500', '1000:2000', '3000:2000']).map((arg) => {
  const [rooms, members] = arg.split(':').map(Number);
  if (!(rooms >= 1 && members >= 2)) throw new Error(`chat: a size is rooms:members, e.g. 1000:2000 (not "${arg}")`);
  return { rooms, members, label: `${rooms} / ${members}` };
});

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Quiet: the web process spent at most this much CPU over the last second
 * (one tick of the clock the kernel counts it in). What an opening still does
 * at 50 ms a second (a large account's collector sweeping after its thousand
 * rooms came in) would count as 10 ms of each of five messages a second.
 */
const REST_CPU_MS = 10;
/** How long the page may take to come to rest before the messages are counted anyway. */
const REST_LIMIT_MS = 30000;

/**
 * Waits until the web process is at rest (at most REST_CPU_MS of CPU over a
 * second), up to REST_LIMIT_MS: what a member's page still does after opening
 * (reading people, the first sync's last rooms) is not the messages' cost, but
 * it is paid too, so what it spent is given beside the figure.
 */
async function rest(web) {
  const start = Date.now();
  const first = usage(web).cpu;
  let last = first;
  for (;;) {
    await pause(1000);
    const now = usage(web).cpu;
    const quiet = (now - last) * 1000 <= REST_CPU_MS;
    last = now;
    if (quiet || Date.now() - start >= REST_LIMIT_MS) return { waited: Date.now() - start, spent: (now - first) * 1000 };
  }
}

/** The web process's CPU milliseconds for each of `count` messages another member writes into the open room. */
async function cpuPerMessage(fakes, s, script, count) {
  const web = await waitFor(() => {
    const found = webProcesses(s.programPid());
    return found.length ? found : null;
  });
  const store = fakes.hs.store;
  const room = getRoom(store, fakes.hs.membersRoom);
  const sender = joinedMembers(room).find((id) => id.startsWith('@member'));
  const { waited, spent } = await rest(web);
  const before = usage(web).cpu;
  for (let i = 0; i < count; i += 1) {
    appendEvent(store, room, { type: 'm.room.message', sender, content: { msgtype: 'm.text', body: `Talking ${i}: the room keeps going` } });
    await pause(200);
  }
  const last = `Talking ${count - 1}: the room keeps going`;
  await waitFor(() => script(`return [...document.querySelectorAll('.chat-body')].some((b) => b.textContent === ${JSON.stringify(last)})`));
  // What the last message set going (its read marker and the redraws after it).
  await pause(500);
  return { cpu: ((usage(web).cpu - before) * 1000) / count, waited, spent };
}

/**
 * After a restart: clicks Chat as soon as the rail shows it, as a member in a
 * hurry would, and answers the page's wall-clock times (ms since the epoch) of
 * its first contentful paint, the click, the first message and the composer.
 * The rail is looked for every 20 ms, so the click comes at most that late.
 */
async function fromStart(driver) {
  const deadline = Date.now() + 60000;
  while (!(await driver.executeScript(`return !!document.querySelector('.rail [data-module="chat"]')`).catch(() => false))) {
    if (Date.now() > deadline) throw new Error('the rail never showed after the restart');
    await pause(20);
  }
  await driver.manage().setTimeouts({ script: 60000 });
  return driver.executeAsyncScript(`
    const [wanted, done] = arguments;
    const now = () => performance.timeOrigin + performance.now();
    const clicked = now();
    const times = wanted.map(() => null);
    const check = () => {
      wanted.forEach((s, i) => {
        if (times[i] === null && document.querySelector(s)) times[i] = now();
      });
      if (times.includes(null)) return;
      observer.disconnect();
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      done({ clicked, body: times[0], ready: times[1], paint: paint ? performance.timeOrigin + paint.startTime : clicked });
    };
    const observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true, subtree: true });
    document.querySelector('.rail [data-module="chat"]').click();
    check();`, ['.chat-body', COMPOSER]);
}

async function once({ rooms, members }, peer) {
  const fakes = await startFakes();
  seed(fakes.hs, { rooms, members, page: PAGE });
  // A home of its own: the stored login must be this run's.
  const home = mkdtempSync(path.join(os.tmpdir(), 'vantle-chat-'));
  const env = { HOME: path.join(home, 'home'), XDG_DATA_HOME: path.join(home, 'data') };
  let s = await session(process.env.VANTLE_BINARY, { env });
  try {
    const script = (text) => s.driver.executeScript(text);
    await signIn(s.driver);
    // As a member would: the window has been up a moment before the click.
    await pause(3000);
    const [first, firstReady] = await openPanel(s.driver, 'chat', ['.chat-body', COMPOSER]);
    const loaded = await script(`return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.endsWith('.js'))`);
    // The stored login is written before the profile says so; give the store a moment to settle.
    await waitFor(() => script(`return JSON.parse(localStorage.getItem('vantle.identity.v1') ?? '{}').signedIn === true`));
    await s.stop();

    // MiniBrowser's start to its first paint of the same pages, just before ours starts again.
    const mini = await startToPaint(miniBrowser, ['--automation', peer], (href) => href === peer);
    // A member's restart: the program ended and started again from the stored login.
    s = await session(process.env.VANTLE_BINARY, { env });
    const seen = await fromStart(s.driver);
    const started = s.launchedAt;
    const web = await waitFor(() => {
      const found = webProcesses(s.programPid());
      return found.length ? found : null;
    });
    // Memory once the page rests: the first sync's rooms all in, the open room's members read.
    const atRest = await rest(web);
    const pss = treeMemory(s.programPid()).pss;
    const rows = await script(`return document.querySelectorAll('[data-message-id]').length`);
    const sideRows = await script(`return document.querySelectorAll('.chat-side-rows [data-key]').length`);
    const { cpu, waited, spent } = await cpuPerMessage(fakes, s, script, TALK);
    return {
      first, firstReady, loaded, pss, rows, sideRows, cpu, waited, spent,
      startPaint: seen.paint - started, startClick: seen.clicked - started, startFirst: seen.body - started, startReady: seen.ready - started,
      again: seen.body - seen.clicked, againReady: seen.ready - seen.clicked,
      restWaited: atRest.waited, restSpent: atRest.spent, mini: mini.startup,
    };
  } finally {
    await s.stop();
    await fakes.close();
    rmSync(home, { recursive: true, force: true });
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

const loadBefore = loadAverage();
const server = await servePinned(dist, FIT_VIEW);
// The sizes by turns, each round starting with another, so a slow spell of the machine falls on all alike.
const results = sizes.map(() => []);
try {
  for (let i = 0; i < runs; i += 1) {
    for (let k = 0; k < sizes.length; k += 1) {
      const at = (i + k) % sizes.length;
      results[at].push(await once(sizes[at], `${server.base}index.html`));
    }
  }
} finally {
  server.close();
}

const c = chunks(results[0][0].loaded);
const of = (k, field) => median(results[k].map((r) => r[field]));
const small = 0;
const cell = (text) => String(text).padStart(14);
const row = (name, values, goal = '') => console.log(`  ${name.padEnd(44)}${values.map(cell).join('')}${goal ? `   ${goal}` : ''}`);
const verdict = (ok) => (ok ? 'met' : 'missed');
const ms = (k, field) => `${of(k, field).toFixed(0)} ms`;
const under = (field, goal) => `goal: under ${goal} ms (${verdict(sizes.every((_, k) => of(k, field) < goal))})`;

console.log(`chat: median of ${runs} runs at each size, taken by turns; ${PAGE} messages in every room; load ${loadBefore} before, ${loadAverage()} after (ours beside the goals; MiniBrowser started before each restart)`);
row('rooms / members in the members room', sizes.map((s) => s.label));
row('click to first message, through the service', sizes.map((_, k) => ms(k, 'first')), under('first', GOALS.first));
row('click to chat ready to write, the service', sizes.map((_, k) => ms(k, 'firstReady')), under('firstReady', GOALS.ready));
console.log('  restarted, from the stored login (Chat clicked as soon as the rail shows it):');
row('  start to the window\'s first paint', sizes.map((_, k) => ms(k, 'startPaint')));
row('  start to the click on Chat', sizes.map((_, k) => ms(k, 'startClick')));
row('  start to first message', sizes.map((_, k) => ms(k, 'startFirst')));
const goalSize = sizes.findIndex((x) => x.rooms === GOAL_ROOMS);
row('  start to chat ready to write', sizes.map((_, k) => ms(k, 'startReady')),
  goalSize < 0 ? '' : `goal at ${GOAL_ROOMS} rooms: under ${GOALS.startReady} ms (${verdict(of(goalSize, 'startReady') < GOALS.startReady)})`);
row('  MiniBrowser, start to first paint (same pages)', sizes.map((_, k) => ms(k, 'mini')), '(started just before each restart)');
row('  click to first message', sizes.map((_, k) => ms(k, 'again')), under('again', GOALS.again));
row('  click to chat ready to write', sizes.map((_, k) => ms(k, 'againReady')), under('againReady', GOALS.ready));
row(`web process CPU per incoming message (${TALK})`, sizes.map((_, k) => `${of(k, 'cpu').toFixed(1)} ms`), `goal: at most ${GOALS.cpu} ms (${verdict(sizes.every((_, k) => of(k, 'cpu') <= GOALS.cpu))})`);
row('  before it, waited for the page to rest', sizes.map((_, k) => ms(k, 'waited')), `(at most ${REST_CPU_MS} ms of CPU over a second; limit ${REST_LIMIT_MS / 1000} s)`);
row('  web process CPU while waiting', sizes.map((_, k) => ms(k, 'spent')), '(background work after opening: paid too)');
row('message rows in the document', sizes.map((_, k) => of(k, 'rows')));
row('side list rows in the document', sizes.map((_, k) => of(k, 'sideRows')));
row('program and web processes (PSS), at rest', sizes.map((_, k) => `${(of(k, 'pss') / 1024).toFixed(1)} MiB`), '(after a restart, the page at rest: every room in)');
row('  waited for the page to rest after the restart', sizes.map((_, k) => ms(k, 'restWaited')), `(web process CPU meanwhile: ${sizes.map((_, k) => ms(k, 'restSpent')).join(', ')})`);
// The growth from the smallest size to each larger one.
for (let large = 1; large < sizes.length; large += 1) {
  const growth = (field) => of(large, field) / of(small, field);
  const line = (name, field) => console.log(`  growth ${sizes[small].label} to ${sizes[large].label}, ${name.padEnd(26)}${growth(field).toFixed(2).padStart(6)} x   goal: under ${GOALS.growth} x (${verdict(growth(field) < GOALS.growth)})`);
  line('through the service', 'first');
  line('ready, the service', 'firstReady');
  line('restart, start to ready', 'startReady');
  line('restart, click to message', 'again');
  line('restart, click to ready', 'againReady');
}
const kib = (n) => (n / 1024).toFixed(1).padStart(7);
console.log(`  first page's script (brotli)                ${kib(c.entry)} KiB   holds the Matrix library: ${c.entryHasLibrary ? 'yes (goal: no)' : 'no'}`);
console.log(`  chunks loaded besides it (brotli)           ${kib(c.chat)} KiB   in ${c.count} files`);
