// How long the window's thread was held at a stretch, in a real window: the
// page counts the gaps between turns of a timer it keeps resetting (a gap is
// whatever the thread did meanwhile, as a long-task observer would see it),
// and the test reads how much processor time the page's web process spent on
// its main thread during each gap. On a busy machine a gap also holds time
// the thread only waited for a processor; what counts is the time it worked.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { markedPids } from './harness.mjs';

// Reads each main thread's processor time (ns, from schedstat) every 2 ms, off
// the test's own event loop, which is busy driving the window.
const SAMPLER = `
const { parentPort, workerData } = require('node:worker_threads');
const { readFileSync } = require('node:fs');
const { performance } = require('node:perf_hooks');
const stop = new Int32Array(workerData.stop);
const nap = new Int32Array(new SharedArrayBuffer(4));
const samples = [];
while (Atomics.load(stop, 0) === 0) {
  const at = performance.timeOrigin + performance.now();
  samples.push([at, ...workerData.files.map((f) => { try { return Number(readFileSync(f, 'utf8').split(' ')[0]) / 1e6; } catch { return NaN; } })]);
  if (samples.length === 1) parentPort.postMessage('sampling');
  Atomics.wait(nap, 0, 0, 2);
}
parentPort.postMessage(samples);
`;

// The engine works `performance.timeOrigin` out afresh at every read, from the
// wall clock less the time since the page began, so a read is late by however
// long the thread was held between those two clock reads (36 ms seen with six
// programs sharing its processor) and moves with any step of the wall clock.
// The origin is read once, as the earliest of a few reads, so a late read can
// neither make a gap nor hide one.
const WATCH = `
  const origin = Math.min(...Array.from({ length: 5 }, () => performance.timeOrigin));
  const watch = (window.__threadTurns = { on: true, last: origin + performance.now(), gaps: [] });
  const tick = () => {
    const now = origin + performance.now();
    if (now - watch.last > 20) watch.gaps.push([watch.last, now]);
    watch.last = now;
    if (watch.on) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);`;

/** The web processes of the program that `dataDir` belongs to. */
function webProcesses(dataDir) {
  return markedPids(path.dirname(dataDir)).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

/** Processor time (ms) the thread had spent by `at`, read between the samples around it. */
function cpuAt(samples, column, at) {
  let i = samples.findIndex((s) => s[0] >= at);
  if (i < 0) i = samples.length - 1;
  if (i === 0) return samples[0][column];
  const [t0, c0] = [samples[i - 1][0], samples[i - 1][column]];
  const [t1, c1] = [samples[i][0], samples[i][column]];
  return t1 === t0 ? c1 : c0 + ((c1 - c0) * (at - t0)) / (t1 - t0);
}

/**
 * Starts watching the window's thread of `app`; `stop()` answers
 * { longest: the most processor time the thread spent within one gap (ms),
 *   wall: that gap's length (ms) }.
 */
export async function watchThreadTurns(app) {
  const pids = webProcesses(app.dataDir);
  if (pids.length === 0) throw new Error('no web process found for the window');
  const files = pids.map((pid) => `/proc/${pid}/task/${pid}/schedstat`);
  const stop = new Int32Array(new SharedArrayBuffer(4));
  const sampler = new Worker(SAMPLER, { eval: true, workerData: { files, stop: stop.buffer } });
  const samples = new Promise((resolve, reject) => {
    sampler.on('message', (message) => message !== 'sampling' && resolve(message));
    sampler.once('error', reject);
  });
  await new Promise((resolve, reject) => {
    sampler.once('message', resolve);
    sampler.once('error', reject);
  });
  await app.driver.executeScript(WATCH);
  return {
    async stop() {
      const gaps = await app.driver.executeScript('window.__threadTurns.on = false; return window.__threadTurns.gaps');
      Atomics.store(stop, 0, 1);
      const read = await samples;
      await sampler.terminate();
      // The page's own web process is the one whose main thread worked most.
      const column = 1 + files.map((_, i) => read.at(-1)[i + 1] - read[0][i + 1]).reduce((best, used, i, all) => (used > all[best] ? i : best), 0);
      let longest = { longest: 0, wall: 0 };
      for (const [from, to] of gaps) {
        const used = cpuAt(read, column, to) - cpuAt(read, column, from);
        if (used > longest.longest) longest = { longest: used, wall: to - from };
      }
      return longest;
    },
  };
}
