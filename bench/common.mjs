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
     * Ends the session and waits (up to 10 s) until the program and every
     * process below it have gone, so that the next program measured doesn't
     * share the processors with this one's ending.
     */
    async stop() {
      const tree = descendants(driverProcess.pid);
      try { await driver.quit(); } catch {}
      driverProcess.kill('SIGKILL');
      for (let i = 0; i < 200 && tree.some(alive); i++) await new Promise((r) => setTimeout(r, 50));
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
 * and served from memory, as a program serves pages built into it.
 */
export function serve(folder, { inMemory = false } = {}) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.webp': 'image/webp', '.wasm': 'application/wasm' };
  const held = new Map();
  if (inMemory)
    for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true }))
      if (entry.isFile()) held.set(path.join(entry.parentPath ?? entry.path, entry.name), readFileSync(path.join(entry.parentPath ?? entry.path, entry.name)));
  const server = http.createServer((req, res) => {
    let file = path.join(folder, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (file.endsWith('/')) file = path.join(file, 'index.html');
    if (!file.startsWith(folder) || !(held.has(file) || (!inMemory && existsSync(file)))) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(held.get(file) ?? readFileSync(file));
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}
