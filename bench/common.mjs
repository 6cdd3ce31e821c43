// Shared by the benchmarks: a WebKitWebDriver session on any WebKitGTK
// program, and the memory of a program with its web processes.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url + '/../../e2e/');
const { Builder } = require('selenium-webdriver');

/** The load average over 1, 5 and 15 minutes, as the benches print it. */
export const loadAverage = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');

export function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * Starts `binary` through WebKitWebDriver with `args`. `launchedAt` is the
 * wall-clock time (ms since the epoch) taken just before the session request
 * that makes the driver start the program, so it can be set against the
 * page's own `performance.timeOrigin`.
 */
export async function session(binary, { args = ['--automation'], env = {}, browserName = null } = {}) {
  // The driver matches the name the program reports for itself.
  browserName ??= binary.endsWith('MiniBrowser') ? 'MiniBrowser' : 'Ostravine';
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, ...env }, stdio: 'ignore' });
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  const launchedAt = Date.now();
  let driver;
  try {
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName, 'webkitgtk:browserOptions': { binary, args } })
      .build();
  } catch (e) {
    // A session that never started leaves no driver behind either.
    const tree = descendants(driverProcess.pid);
    driverProcess.kill('SIGKILL');
    for (const pid of tree) try { process.kill(pid, 'SIGKILL'); } catch {}
    throw e;
  }
  return {
    driver,
    launchedAt,
    driverPid: driverProcess.pid,
    /** The program's own process: the driver's child. */
    programPid: () => children(driverProcess.pid)[0],
    /**
     * Ends the session and waits until the program and every process below it
     * have gone, so that the next program measured doesn't share the
     * processors with this one's ending. A program left running once its
     * session has closed (the driver leaves it to end by itself, and a
     * program whose window the driver closed may not) is ended: until 16
     * December 2026 such programs stayed on, idle, beside every later run.
     */
    async stop() {
      const tree = descendants(driverProcess.pid);
      const gone = async (ms) => {
        for (let i = 0; i < ms / 50 && tree.some(alive); i++) await new Promise((r) => setTimeout(r, 50));
      };
      try { await driver.quit(); } catch {}
      driverProcess.kill('SIGKILL');
      await gone(2000);
      for (const signal of ['SIGTERM', 'SIGKILL']) {
        for (const pid of tree.filter(alive)) try { process.kill(pid, signal); } catch {}
        await gone(3000);
      }
    },
  };
}

export function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {}
  }
  return out;
}

/** Every process below `pid`, children first. */
export function descendants(pid) {
  const out = [];
  const stack = [pid];
  while (stack.length) {
    const below = children(stack.pop());
    out.push(...below);
    stack.push(...below);
  }
  return out;
}

function alive(pid) {
  try {
    // A process that has ended but not been reaped yet counts as gone.
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

const field = (rollup, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);

/**
 * Memory (kB) of `pid` and every process below it (its web, network and GPU
 * processes): USS, the pages only these processes hold, and PSS, which adds
 * each one's share of the pages it shares.
 */
export function treeMemory(pid) {
  let uss = 0;
  let pss = 0;
  const stack = pid ? [pid] : [];
  while (stack.length) {
    const p = stack.pop();
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'latin1');
      uss += field(rollup, 'Private_Clean') + field(rollup, 'Private_Dirty') + field(rollup, 'Private_Hugetlb');
      pss += field(rollup, 'Pss');
    } catch {}
    stack.push(...children(p));
  }
  return { uss, pss };
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

/**
 * Holds one client connection to the X display for as long as the benchmark
 * runs. An X server with no clients left starts itself over (keyboard maps,
 * fonts), and under load that took up to 25 s, paid by whichever program
 * connected next; held open, every run meets the same running server.
 * Resolves with a function that lets it go; without a local X display, a no-op.
 */
export function holdDisplay(display = process.env.DISPLAY) {
  const number = /^(?:unix)?:(\d+)(?:\.\d+)?$/.exec(display ?? '')?.[1];
  if (!number) return Promise.resolve(() => {});
  return new Promise((resolve) => {
    const socket = net.createConnection(`/tmp/.X11-unix/X${number}`);
    // The connection set-up: little-endian, protocol 11.0, no authorisation.
    socket.once('connect', () => socket.write(Buffer.from([0x6c, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0])));
    socket.once('data', (reply) => {
      if (reply[0] !== 1) console.error('(the X display refused the held connection; its resets stay in the figures)');
      // Held, but never what keeps the benchmark from ending.
      socket.unref();
      resolve(() => socket.destroy());
    });
    socket.once('error', () => resolve(() => {}));
  });
}

/**
 * Serves a folder's files over HTTP on a free local port, as a plain web
 * server would. With `{ inMemory: true }` every file is read once, up front,
 * and served from memory, as a program serves pages built into it; `inject`
 * (with inMemory) is put first in each page's head.
 */
export function serve(folder, { inMemory = false, inject = '' } = {}) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.webp': 'image/webp', '.wasm': 'application/wasm' };
  const held = new Map();
  if (inMemory)
    for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true }))
      if (entry.isFile()) {
        const file = path.join(entry.parentPath ?? entry.path, entry.name);
        const bytes = readFileSync(file);
        // `inject`: a script put first in every page's head.
        held.set(file, inject && file.endsWith('.html') ? Buffer.from(bytes.toString('utf8').replace('<head>', `<head>${inject}`)) : bytes);
      }
  const server = http.createServer((req, res) => {
    let file = path.join(folder, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (file.endsWith('/')) file = path.join(file, 'index.html');
    if (!file.startsWith(folder) || !(held.has(file) || (!inMemory && existsSync(file)))) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(held.get(file) ?? readFileSync(file));
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

/** The processors this process may run on, as Linux lists them ("6-7", "0,2"). */
export function allowedProcessors() {
  const list = /^Cpus_allowed_list:\s*(\S+)/m.exec(readFileSync('/proc/self/status', 'latin1'))?.[1] ?? '0';
  return list.split(',').flatMap((part) => {
    const [from, to = from] = part.split('-').map(Number);
    return Array.from({ length: to - from + 1 }, (_, i) => from + i);
  });
}

/**
 * `serve(folder, { inMemory: true, inject })` in a process of its own, pinned
 * to the processors the benchmark is not measured on (when the run is pinned
 * to fewer than the machine has), so that serving a page costs the measured
 * processors nothing. Resolves with its address and a way to stop it.
 */
export async function servePinned(folder, inject = '') {
  const measured = new Set(allowedProcessors());
  const others = Array.from({ length: os.cpus().length }, (_, i) => i).filter((i) => !measured.has(i));
  const code = `import { serve } from ${JSON.stringify(new URL(import.meta.url).pathname)};
    const server = await serve(process.argv[1], { inMemory: true, inject: process.argv[2] });
    console.log(server.address().port);`;
  const node = [process.execPath, '--input-type=module', '-e', code, folder, inject];
  const child = others.length ? spawn('taskset', ['-c', others.join(','), ...node], { stdio: ['ignore', 'pipe', 'inherit'] }) : spawn(node[0], node.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(Number(String(d).trim())));
    child.once('exit', (code) => reject(new Error(`the page server ended (${code})`)));
  });
  return { base: `http://127.0.0.1:${port}/`, processors: others.length ? others.join(',') : 'the measured ones', close: () => child.kill('SIGKILL') };
}

export const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
/** Memory is read this long after the first paint. */
export const SETTLE_MS = 2000;
/** Our view's size, as our program opens it. */
export const VIEW = { width: 1180, height: 800 };
/** A page's first script that sizes MiniBrowser's window so its view is as large as ours (its toolbar besides). */
export const FIT_VIEW = `<script>resizeTo(${VIEW.width} + outerWidth - innerWidth, ${VIEW.height} + outerHeight - innerHeight)</script>`;

/** Where and when the page painted first. */
const PAINT = `const e = performance.getEntriesByName('first-contentful-paint')[0];
  return e ? { at: performance.timeOrigin + e.startTime, href: location.href } : null;`;

/** Switches to the window that shows `wanted` (MiniBrowser also opens a blank one for the driver) and closes the rest. */
async function focusPage(driver, wanted) {
  for (let i = 0; i < 400; i++) {
    const handles = await driver.getAllWindowHandles();
    for (const h of handles) {
      // A window still being made or navigating may refuse a script: look again on the next round.
      const href = await driver.switchTo().window(h).then(() => driver.executeScript('return location.href')).catch(() => null);
      if (href !== null && wanted(href)) {
        for (const other of handles.filter((x) => x !== h)) {
          await driver.switchTo().window(other);
          await driver.close();
        }
        await driver.switchTo().window(h);
        return;
      }
    }
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error('the page never showed');
}

export async function startToPaint(binary, args, wanted, navigateTo = null) {
  const s = await session(binary, { args });
  try {
    const madeAt = Date.now();
    // Not waiting for the load: the page is timed by its own paint entry.
    if (navigateTo) await s.driver.executeScript('window.location.href = arguments[0]', navigateTo);
    await focusPage(s.driver, wanted);
    let paint = null;
    for (let i = 0; i < 800 && !paint; i++) {
      paint = await s.driver.executeScript(PAINT);
      if (!paint) await new Promise((r) => setTimeout(r, 25));
    }
    if (!paint) throw new Error(`${path.basename(binary)}: no first contentful paint`);
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const origin = await s.driver.executeScript('return performance.timeOrigin');
    const view = await s.driver.executeScript('return innerWidth + " x " + innerHeight');
    // sessionMs: the driver's session made; loadMs: the page's navigation began.
    return { startup: paint.at - s.launchedAt, sessionMs: madeAt - s.launchedAt, loadMs: origin - s.launchedAt, view, ...treeMemory(s.programPid()) };
  } finally {
    await s.stop();
  }
}

