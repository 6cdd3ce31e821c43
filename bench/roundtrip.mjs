// Round trip of one command from the page to the back end and back: single
// calls (median and 99th percentile, each call timed on its own) beside the
// median of batched calls, which averages away the page clock's coarseness.
import { session, median, percentile } from './common.mjs';

const batches = Number(process.env.BENCH_BATCHES ?? 300);
const batch = 20;
const singles = Number(process.env.BENCH_SINGLES ?? 3000);
const command = process.env.BENCH_COMMAND ?? 'node_status';
const s = await session(process.env.VANTLE_BINARY);
for (let i = 0; i < 200; i++) {
  if (await s.driver.executeScript('return !!window.__VANTLE_IPC__ && document.readyState === "complete"')) break;
  await new Promise((r) => setTimeout(r, 50));
}
const result = await s.driver.executeAsyncScript(
  `const [cmd, n, k, m, done] = arguments;
   (async () => {
     const ipc = window.__VANTLE_IPC__;
     for (let i = 0; i < 100; i++) await ipc.invoke(cmd, {}).catch(() => {});
     const batched = [];
     for (let i = 0; i < n; i++) {
       const t = performance.now();
       for (let j = 0; j < k; j++) await ipc.invoke(cmd, {}).catch(() => {});
       batched.push((performance.now() - t) / k);
     }
     const single = [];
     for (let i = 0; i < m; i++) {
       const t = performance.now();
       await ipc.invoke(cmd, {}).catch(() => {});
       single.push(performance.now() - t);
     }
     // The smallest step the page's clock shows, so single-call figures can be read against it.
     let tick = Infinity;
     for (let i = 0, last = performance.now(); i < 100000 && tick === Infinity; i++) {
       const now = performance.now();
       if (now > last) tick = now - last;
       last = now;
     }
     return { batched, single, tick };
   })().then(done, (e) => done(String(e)));`,
  command,
  batches,
  batch,
  singles,
);
await s.stop();
if (typeof result === 'string') throw new Error(result);
const ms = (x) => `${x.toFixed(3)} ms`;
console.log(`round trip of ${command} (page clock step ${ms(result.tick)})`);
console.log(`  single calls (${singles}):           median ${ms(median(result.single))}, 99th percentile ${ms(percentile(result.single, 0.99))}`);
console.log(`  batches of ${batch} (${batches} batches):   median ${ms(median(result.batched))} per call, 99th percentile ${ms(percentile(result.batched, 0.99))}`);
console.log(`  target: median under 0.3 ms`);
