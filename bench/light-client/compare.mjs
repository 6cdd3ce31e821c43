// The light client in process beside the same smoldot on Node.js: each round
// runs the sides one after the other, RUNS times, and keeps each side's best,
// so that a busy machine weighs on both alike.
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
const sides = {
  cold: () => once(binary, ['cold']),
  prepared: () => once(binary, ['prepared']),
  node: () => once('node', [path.join(here, 'node_side.mjs'), pkg, spec]),
};
const best = (xs, key) => Math.min(...xs.map((x) => x[key]));
const mib = (kib) => (kib / 1024).toFixed(1);
const load = () => execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).split(' ').slice(0, 3).join(' ');

let tiers = '';
for (let round = 1; round <= rounds; round++) {
  const seen = { cold: [], prepared: [], node: [] };
  const loadBefore = load();
  for (let i = 0; i < runs; i++) for (const [name, run] of Object.entries(sides)) seen[name].push(run());
  tiers = seen.cold[0].tiers;
  const n = { ms: best(seen.node, 'firstAnswerMs'), rss: best(seen.node, 'rssKiB'), settled: best(seen.node, 'settledRssKiB') };
  console.log(`round ${round} of ${rounds}: best of ${runs}, Kusama relay, load ${loadBefore} before, ${load()} after`);
  console.log('                          first answer   resident then   resident 3 s on');
  const row = (name, ms, rss, settled, ratios) =>
    console.log(`${name.padEnd(26)}${ms.toFixed(1).padStart(9)} ms${mib(rss).padStart(11)} MiB${mib(settled).padStart(12)} MiB${ratios}`);
  for (const name of ['cold', 'prepared']) {
    const o = { ms: best(seen[name], 'firstAnswerMs'), rss: best(seen[name], 'rssKiB'), settled: best(seen[name], 'settledRssKiB') };
    const label = name === 'cold' ? 'in process, cold' : 'in process, prepared';
    row(label, o.ms, o.rss, o.settled, `   ratio ${(o.ms / n.ms).toFixed(2)} x time, ${(o.settled / n.settled).toFixed(2)} x memory`);
  }
  row('Node.js', n.ms, n.rss, n.settled, '');
  const c = seen.cold.at(-1);
  const nd = seen.node.at(-1);
  console.log(`  in process, 3 s on: JavaScript heap ${mib(c.jsHeapKiB - c.jsOutsideKiB)} MiB in cells + ${mib(c.jsOutsideKiB)} MiB it holds outside them` +
    ` (the compiled module's bytes, smoldot's memory), smoldot's WebAssembly memory ${mib(c.wasmMemoryKiB)} MiB`);
  console.log(`  Node.js, 3 s on: V8 heap ${mib(nd.jsHeapKiB)} MiB used + ${mib(nd.jsOutsideKiB)} MiB outside it`);
}
console.log(`tiers chosen: ${tiers}   (cold: the clock starts before the engine is made; prepared: the engine was made`);
console.log('  and the WebAssembly compiled ahead, 1 s before the client starts, as in the program)');

if (process.env.TIERS !== '0') {
  // Each set both ways: cold, and prepared as in the program.
  const sets = ['IPInt,BBQ,OMG', 'IPInt,BBQ', 'LLInt,BBQ,OMG', 'BBQ,OMG', 'IPInt'];
  const seen = Object.fromEntries(sets.flatMap((s) => [[`cold ${s}`, []], [`prepared ${s}`, []]]));
  const nodeSeen = [];
  for (let i = 0; i < runs; i++) {
    for (const set of sets) for (const mode of ['cold', 'prepared']) seen[`${mode} ${set}`].push(once(binary, [mode, set, 'quick']));
    nodeSeen.push(once('node', [path.join(here, 'node_side.mjs'), pkg, spec, 'quick']));
  }
  const n = best(nodeSeen, 'firstAnswerMs');
  console.log(`WebAssembly tiers, first answer, best of ${runs} (Node.js ${n.toFixed(1)} ms), load ${load()}`);
  console.log('                              cold             prepared         resident at the answer');
  for (const set of sets) {
    const cold = best(seen[`cold ${set}`], 'firstAnswerMs');
    const prepared = best(seen[`prepared ${set}`], 'firstAnswerMs');
    console.log(`  ${set.replaceAll(',', ' > ').padEnd(22)}${cold.toFixed(1).padStart(9)} ms ${(cold / n).toFixed(2)} x` +
      `${prepared.toFixed(1).padStart(9)} ms ${(prepared / n).toFixed(2)} x   ${mib(best(seen[`prepared ${set}`], 'rssKiB'))} MiB`);
  }
}
