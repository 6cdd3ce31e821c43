// The light client in process beside the same smoldot on Node.js, two ways,
// each side given the same head start: cold (the clock starts before the
// client is made) and prepared (the client was started a second before, and
// the clock starts when the chain is added). Each round runs the four one
// after the other, RUNS times, and keeps each one's best, so that a busy
// machine weighs on all alike.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const build = process.argv[2];
const runs = Number(process.env.RUNS ?? 5);
const rounds = Number(process.env.ROUNDS ?? 3);
const binary = path.join(build, 'bench/light-client/light_client_bench');
const spec = path.join(build, 'light-client/kusama.json');
const pkg = path.join(here, '../../tools/light-client');

const once = (command, args) => JSON.parse(execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim().split('\n').pop());
const ours = (mode, ...rest) => once(binary, [mode, ...rest]);
const node = (mode, ...rest) => once('node', [path.join(here, 'node_side.mjs'), pkg, spec, mode, ...rest]);
const GOAL = 1.0;  // ours at most Node.js's time, given the same head start
const sides = {
  cold: () => ours('cold'),
  nodeCold: () => node('cold'),
  prepared: () => ours('prepared'),
  nodePrepared: () => node('prepared'),
};
const best = (xs, key) => Math.min(...xs.map((x) => x[key]));
const mib = (kib) => (kib / 1024).toFixed(1);
const load = () => execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).split(' ').slice(0, 3).join(' ');

let tiers = '';
const ratios = { cold: [], prepared: [] };
for (let round = 1; round <= rounds; round++) {
  const seen = Object.fromEntries(Object.keys(sides).map((k) => [k, []]));
  const loadBefore = load();
  for (let i = 0; i < runs; i++) for (const [name, run] of Object.entries(sides)) seen[name].push(run());
  tiers = seen.cold[0].tiers;
  const figures = (name) => ({ ms: best(seen[name], 'firstAnswerMs'), rss: best(seen[name], 'rssKiB'), settled: best(seen[name], 'settledRssKiB') });
  console.log(`round ${round} of ${rounds}: best of ${runs}, Kusama relay, load ${loadBefore} before, ${load()} after`);
  console.log('                          first answer   resident then   resident 3 s on');
  const row = (name, f, ratio) =>
    console.log(`${name.padEnd(26)}${f.ms.toFixed(1).padStart(9)} ms${mib(f.rss).padStart(11)} MiB${mib(f.settled).padStart(12)} MiB${ratio}`);
  for (const [mode, nodeName] of [['cold', 'nodeCold'], ['prepared', 'nodePrepared']]) {
    const o = figures(mode);
    const n = figures(nodeName);
    const r = o.ms / n.ms;
    ratios[mode].push(r);
    row(`in process, ${mode}`, o, `   ratio ${r.toFixed(2)} x time (goal <= ${GOAL.toFixed(1)} x: ${r <= GOAL ? 'met' : 'missed'}), ${(o.settled / n.settled).toFixed(2)} x memory`);
    row(`Node.js, ${mode}`, n, '');
  }
  const c = seen.cold.at(-1);
  const nd = seen.nodeCold.at(-1);
  console.log(`  in process, 3 s on: JavaScript heap ${mib(c.jsHeapKiB - c.jsOutsideKiB)} MiB in cells + ${mib(c.jsOutsideKiB)} MiB it holds outside them` +
    ` (the compiled module's bytes, smoldot's memory), smoldot's WebAssembly memory ${mib(c.wasmMemoryKiB)} MiB`);
  console.log(`  Node.js, 3 s on: V8 heap ${mib(nd.jsHeapKiB)} MiB used + ${mib(nd.jsOutsideKiB)} MiB outside it`);
}
const range = (xs) => `${Math.min(...xs).toFixed(2)}-${Math.max(...xs).toFixed(2)} x`;
console.log(`ratio to Node.js over ${rounds} rounds: cold ${range(ratios.cold)}, prepared ${range(ratios.prepared)} (goal, prepared: <= ${GOAL.toFixed(1)} x)`);
console.log(`tiers chosen: ${tiers}   (cold: the clock starts before the engine or smoldot.start(); prepared: the client`);
console.log('  was started a second before, as the program does beside its window, and the clock starts at the chain\'s adding)');

if (process.env.TIERS !== '0') {
  // Each set both ways: cold, and prepared as in the program.
  const sets = ['IPInt,BBQ,OMG', 'IPInt,BBQ', 'LLInt,BBQ,OMG', 'BBQ,OMG', 'IPInt'];
  const seen = Object.fromEntries(sets.flatMap((s) => [[`cold ${s}`, []], [`prepared ${s}`, []]]));
  const nodeSeen = { cold: [], prepared: [] };
  for (let i = 0; i < runs; i++) {
    for (const set of sets) for (const mode of ['cold', 'prepared']) seen[`${mode} ${set}`].push(ours(mode, set, 'quick'));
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
