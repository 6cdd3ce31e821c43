// The light client in process beside the same smoldot on Node.js, two ways,
// each side given the same head start: as the program runs it (its engine
// options set ahead, the clock starting at `light_client::start`, which brings
// the engine up, against Node.js's clock starting at `smoldot.start()`), and
// prepared (the client was started a second before, and the clock starts when
// the chain is added, on both sides; the program does not do this today).
// Each round runs the four one after the other, RUNS times, and keeps each
// one's best, so that a busy machine weighs on all alike. Every run's own
// standard error is printed, with how it ended when it failed.
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const build = process.argv[2];
const runs = Number(process.env.RUNS ?? 5);
const rounds = Number(process.env.ROUNDS ?? 3);
const binary = path.join(build, 'bench/light-client/light_client_bench');
const spec = path.join(build, 'light-client/kusama.json');
const pkg = path.join(here, '../../tools/light-client');

const failures = [];
function once(command, args) {
  const name = `${path.basename(command === 'node' ? args[0] : command)} ${args.filter((a) => !a.includes('/')).join(' ')}`;
  for (;;) {
    const run = spawnSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 });
    const err = run.stderr.trim();
    if (err) console.log(`  [${name}: standard error]\n${err.replace(/^/gm, '    ')}`);
    if (run.status === 0) return JSON.parse(run.stdout.trim().split('\n').pop());
    const how = run.signal ? `ended by ${run.signal}` : `exited with ${run.status}`;
    failures.push(`${name}: ${how}`);
    console.log(`  [${name}: ${how}; run again]`);
    if (failures.length > 10) throw new Error('more than ten runs failed');
  }
}
const ours = (mode, ...rest) => once(binary, [mode, ...rest]);
const node = (mode, ...rest) => once('node', [path.join(here, 'node_side.mjs'), pkg, spec, mode, ...rest]);
const GOAL = 1.0;  // ours at most Node.js's time, given the same head start
const sides = {
  program: () => ours('program'),
  nodeCold: () => node('cold'),
  prepared: () => ours('prepared'),
  nodePrepared: () => node('prepared'),
};
const best = (xs, key) => Math.min(...xs.map((x) => x[key]));
const mib = (kib) => (kib / 1024).toFixed(1);
const load = () => execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).split(' ').slice(0, 3).join(' ');

let tiers = '';
const ratios = { program: [], prepared: [] };
for (let round = 1; round <= rounds; round++) {
  const seen = Object.fromEntries(Object.keys(sides).map((k) => [k, []]));
  const loadBefore = load();
  for (let i = 0; i < runs; i++) for (const [name, run] of Object.entries(sides)) seen[name].push(run());
  tiers = seen.program[0].tiers;
  const figures = (name) => ({ ms: best(seen[name], 'firstAnswerMs'), rss: best(seen[name], 'rssKiB'), settled: best(seen[name], 'settledRssKiB') });
  console.log(`round ${round} of ${rounds}: best of ${runs}, Kusama relay, load ${loadBefore} before, ${load()} after`);
  console.log('                          first answer   resident then   resident 3 s on');
  const row = (name, f, ratio) =>
    console.log(`${name.padEnd(26)}${f.ms.toFixed(1).padStart(9)} ms${mib(f.rss).padStart(11)} MiB${mib(f.settled).padStart(12)} MiB${ratio}`);
  for (const [mode, nodeName] of [['program', 'nodeCold'], ['prepared', 'nodePrepared']]) {
    const o = figures(mode);
    const n = figures(nodeName);
    const r = o.ms / n.ms;
    ratios[mode].push(r);
    const goal = mode === 'program' ? ` (goal <= ${GOAL.toFixed(1)} x: ${r <= GOAL ? 'met' : 'missed'})` : ' (what preparing ahead would give)';
    row(`in process, ${mode === 'program' ? 'as the program' : mode}`, o, `   ratio ${r.toFixed(2)} x time${goal}, ${(o.settled / n.settled).toFixed(2)} x memory`);
    row(`Node.js, ${mode === 'program' ? 'cold' : mode}`, n, '');
  }
  const c = seen.program.at(-1);
  const nd = seen.nodeCold.at(-1);
  console.log(`  in process, 3 s on: JavaScript heap ${mib(c.jsHeapKiB - c.jsOutsideKiB)} MiB in cells + ${mib(c.jsOutsideKiB)} MiB it holds outside them` +
    ` (the compiled module's bytes, smoldot's memory), smoldot's WebAssembly memory ${mib(c.wasmMemoryKiB)} MiB`);
  console.log(`  Node.js, 3 s on: V8 heap ${mib(nd.jsHeapKiB)} MiB used + ${mib(nd.jsOutsideKiB)} MiB outside it`);
}
const range = (xs) => `${Math.min(...xs).toFixed(2)}-${Math.max(...xs).toFixed(2)} x`;
console.log(`ratio to Node.js over ${rounds} rounds: as the program ${range(ratios.program)} (goal <= ${GOAL.toFixed(1)} x), prepared ${range(ratios.prepared)}`);
console.log(`tiers chosen: ${tiers}   (as the program: its engine options set ahead, the clock starting at light_client::start`);
console.log('  or smoldot.start(); prepared: the client was started a second before on both sides, the clock starting at the');
console.log('  chain\'s adding, which the program does not do)');
console.log(`failed runs: ${failures.length ? failures.join('; ') : 'none'}`);

if (process.env.TIERS !== '0') {
  // Each set both ways: as the program starts it (cold), and prepared.
  const sets = ['IPInt,BBQ,OMG', 'IPInt,BBQ', 'LLInt,BBQ,OMG', 'BBQ,OMG', 'IPInt'];
  const seen = Object.fromEntries(sets.flatMap((s) => [[`cold ${s}`, []], [`prepared ${s}`, []]]));
  const nodeSeen = { cold: [], prepared: [] };
  for (let i = 0; i < runs; i++) {
    for (const set of sets) for (const mode of ['cold', 'prepared']) seen[`${mode} ${set}`].push(ours(mode === 'cold' ? 'program' : mode, set, 'quick'));
    for (const mode of ['cold', 'prepared']) nodeSeen[mode].push(node(mode, 'quick'));
  }
  const n = { cold: best(nodeSeen.cold, 'firstAnswerMs'), prepared: best(nodeSeen.prepared, 'firstAnswerMs') };
  console.log(`WebAssembly tiers, first answer, best of ${runs} (Node.js cold ${n.cold.toFixed(1)} ms, prepared ${n.prepared.toFixed(1)} ms), load ${load()}`);
  console.log('                              cold             prepared         resident at the answer');
  for (const set of sets) {
    const cold = best(seen[`cold ${set}`], 'firstAnswerMs');
    const prepared = best(seen[`prepared ${set}`], 'firstAnswerMs');
    console.log(`  ${set.replaceAll(',', ' > ').padEnd(22)}${cold.toFixed(1).padStart(9)} ms ${(cold / n.cold).toFixed(2)} x` +
      `${prepared.toFixed(1).padStart(9)} ms ${(prepared / n.prepared).toFixed(2)} x   ${mib(best(seen[`prepared ${set}`], 'rssKiB'))} MiB`);
  }
}
