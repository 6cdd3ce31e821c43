// A large account's first sync in the real window against the fake homeserver
// (see run): from the click on Chat, when the search first finds the account's
// last room ("Room 2999" of 3,000, typed as soon as the search shows) and when
// every room is in, with the engine's optimizing compiler off (as the program
// runs the pages) and on, taken by turns.
//   node rooms.mjs [rooms]      (3000 unless told)
import { loadAverage, median, session } from '../common.mjs';
import { seed, signIn, startFakes } from './window.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 7);
const rooms = Number(process.argv[2] ?? 3000);
const last = `Room ${String(rooms - 1).padStart(3, '0')}`;
const GOAL_MS = 5000;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** In the page: clicks Chat, types the last room's name into the search once it shows, and notes when it is found and when every room is in. */
const OPEN_AND_SEARCH = `
  const [wanted, done] = arguments;
  const started = performance.now();
  const times = { ready: null, typed: null, found: null, all: null };
  const at = () => Math.round(performance.now() - started);
  const tick = () => {
    const search = document.querySelector('input[aria-label="Find a person or room"]');
    if (times.ready === null && document.querySelector('.chat-conversation textarea')) times.ready = at();
    if (search && times.typed === null) {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(search, wanted);
      search.dispatchEvent(new Event('input', { bubbles: true }));
      times.typed = at();
    }
    if (times.found === null && [...document.querySelectorAll('.chat-side-rows .chat-item-name')].some((n) => n.textContent === wanted)) times.found = at();
    if (times.found !== null && times.all === null && !document.querySelector('.chat-coming')) times.all = at();
    if (times.found !== null && times.all !== null) return done(times);
    if (performance.now() - started > 90000) return done(times);
    setTimeout(tick, 20);
  };
  document.querySelector('.rail [data-module="chat"]').click();
  tick();`;

async function once(dfg) {
  const fakes = await startFakes();
  seed(fakes.hs, { rooms, members: 2, page: 1 });
  const s = await session(process.env.VANTLE_BINARY, { env: dfg ? { JSC_useDFGJIT: 'true' } : {} });
  const { driver } = s;
  try {
    await signIn(driver);
    await pause(3000);
    await driver.manage().setTimeouts({ script: 120000 });
    return await driver.executeAsyncScript(OPEN_AND_SEARCH, last);
  } finally {
    await s.stop();
    await fakes.close();
  }
}

const loadBefore = loadAverage();
const results = { off: [], on: [] };
for (let i = 0; i < runs; i += 1) {
  for (const dfg of i % 2 ? [true, false] : [false, true]) {
    const r = await once(dfg);
    results[dfg ? 'on' : 'off'].push(r);
    console.log(`  run ${i + 1}, optimizing compiler ${dfg ? 'on ' : 'off'}: ready ${r.ready} ms, typed ${r.typed} ms, found ${r.found} ms, every room in ${r.all} ms`);
  }
}
const of = (k, field) => median(results[k].map((r) => r[field] ?? Infinity));
console.log(`chat, ${rooms} rooms: median of ${runs} runs each; load ${loadBefore} before, ${loadAverage()} after`);
for (const k of ['off', 'on']) {
  console.log(`  optimizing compiler ${k.padEnd(3)}: ready ${of(k, 'ready')} ms, "${last}" found ${of(k, 'found')} ms (goal: under ${GOAL_MS} ms), every room in ${of(k, 'all')} ms`);
}
console.log(`  off / on: found ${(of('off', 'found') / of('on', 'found')).toFixed(2)} x, every room in ${(of('off', 'all') / of('on', 'all')).toFixed(2)} x`);
