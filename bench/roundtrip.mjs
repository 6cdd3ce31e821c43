// Round trip of one command from the page to the back end and back.
import { session, median, percentile } from './common.mjs';

// The page's clock is coarse (about 1 ms in WebKit), so calls are timed in
// batches and each batch gives one per-call figure.
const batches = Number(process.env.BENCH_BATCHES ?? 300);
const batch = 20;
const command = process.env.BENCH_COMMAND ?? 'node_status';
const s = await session(process.env.VANTLE_BINARY);
for (let i = 0; i < 200; i++) {
  if (await s.driver.executeScript('return !!window.__VANTLE_IPC__ && document.readyState === "complete"')) break;
  await new Promise((r) => setTimeout(r, 50));
}
const times = await s.driver.executeAsyncScript(
  `const [cmd, n, k, done] = arguments;
   (async () => {
     const ipc = window.__VANTLE_IPC__;
     for (let i = 0; i < 100; i++) await ipc.invoke(cmd, {}).catch(() => {});
     const out = [];
     for (let i = 0; i < n; i++) {
       const t = performance.now();
       for (let j = 0; j < k; j++) await ipc.invoke(cmd, {}).catch(() => {});
       out.push((performance.now() - t) / k);
     }
     return out;
   })().then(done, (e) => done(String(e)));`,
  command,
  batches,
  batch,
);
await s.stop();
if (!Array.isArray(times)) throw new Error(times);
console.log(`round trip of ${command}, ${batches} batches of ${batch} calls: median ${median(times).toFixed(3)} ms, 99th percentile ${percentile(times, 0.99).toFixed(3)} ms (target: median under 0.3 ms)`);
