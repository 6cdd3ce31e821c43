// What the member sees: from just before the program is started to the
// maker's chain answering `chain_status` with `running` true and a genesis
// hash, beside the window's first contentful paint. Needs a build configured
// with VANTLE_BENCH_MAKER_CHAIN=ON, in which the public Paseo relay stands in
// for the maker's chain (whose built-in text can't start a light client).
// The page polls `chain_status` every 5 ms from its first script on, so a
// chain that is ready before the page can ask shows as the page's first
// answer (the figure says how often that was so).
//   node startup.mjs <build folder> [other program]
// With another program (a build of the same with something changed), the two
// run by turns, each round starting with the other, and both are printed.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { session, median, holdDisplay } from '../common.mjs';

const build = process.argv[2];
const runs = Number(process.env.RUNS ?? 5);
const binaries = [path.join(build, 'ostravine'), ...process.argv.slice(3)];

const WATCH = `const done = arguments[arguments.length - 1];
  const paint = () => { const e = performance.getEntriesByName('first-contentful-paint')[0]; return e ? performance.timeOrigin + e.startTime : null; };
  const firstAsk = Date.now();
  let firstAnswer = null;
  let answers = 0;
  const ask = () => window.__VANTLE_IPC__.invoke('chain_status', {}).then((s) => {
    firstAnswer = firstAnswer || Date.now();
    answers++;
    if (s && s.running && s.genesis) {
      const running = Date.now();
      const waitForPaint = () => (paint() ? done({ running, startedAt: s.startedAt, firstAsk, firstAnswer, answers, paint: paint(), error: null }) : setTimeout(waitForPaint, 5));
      waitForPaint();
    } else if (s && s.error && s.error !== 'the light client is starting') done({ error: s.error });
    else setTimeout(ask, 5);
  }, (e) => done({ error: String(e) }));
  ask();`;

// A program left behind (the driver didn't end it) would take the next
// run's place as the application's one instance: end every program that
// runs on this run's data folder.
function endLeftovers(dataDir) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').includes(`XDG_DATA_HOME=${dataDir}\0`)) process.kill(Number(entry), 'SIGKILL');
    } catch {}
  }
}

async function measure(binary) {
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'vantle-bench-'));
  const dataDir = path.join(scratch, 'data');
  const s = await session(binary, { env: { HOME: scratch, XDG_DATA_HOME: dataDir } });
  try {
    for (let i = 0; i < 2000; i++) {
      if (await s.driver.executeScript('return !!window.__VANTLE_IPC__')) break;
      await new Promise((r) => setTimeout(r, 2));
    }
    await s.driver.manage().setTimeouts({ script: 60000 });
    const seen = await s.driver.executeAsyncScript(WATCH);
    if (seen.error) throw new Error(`the maker's chain did not start: ${seen.error}`);
    const at = (t) => t - s.launchedAt;
    return { paint: at(seen.paint), running: at(seen.running), started: at(seen.startedAt), firstAsk: at(seen.firstAsk), firstAnswer: at(seen.firstAnswer), readyAtFirst: seen.answers === 1 };
  } finally {
    await s.stop();
    endLeftovers(dataDir);
    rmSync(scratch, { recursive: true, force: true });
  }
}

const seen = binaries.map(() => []);
const releaseDisplay = await holdDisplay();
// Each round starts with another program, so neither always follows the same one.
for (let i = 0; i < runs; i++)
  for (let k = 0; k < binaries.length; k++) {
    const n = (i + k) % binaries.length;
    seen[n].push(await measure(binaries[n]));
  }
releaseDisplay();
for (const [n, binary] of binaries.entries()) {
  const m = (key) => median(seen[n].map((x) => x[key])).toFixed(0).padStart(6);
  const b = (key) => Math.min(...seen[n].map((x) => x[key])).toFixed(0).padStart(6);
  console.log(`${binary}: the program's start, median (best) of ${runs}, from just before the process is started:`);
  console.log(`  window's first contentful paint           ${m('paint')} ms (${b('paint')})`);
  console.log(`  maker's chain added (its startedAt)       ${m('started')} ms (${b('started')})`);
  console.log(`  page's first ask of chain_status          ${m('firstAsk')} ms (${b('firstAsk')}), its answer ${m('firstAnswer')} ms (${b('firstAnswer')})`);
  console.log(`  chain_status running, with genesis hash   ${m('running')} ms (${b('running')})` +
    `; in ${seen[n].filter((x) => x.readyAtFirst).length} of ${runs} runs the page's first answer had it already`);
}
