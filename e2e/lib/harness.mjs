// Starts the real program in a real window through WebKitWebDriver and gives
// the tests a driver plus small helpers to call into the page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';

export const binary = process.env.VANTLE_BINARY;
if (!binary) throw new Error('VANTLE_BINARY must name the program to test');

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(port, child, deadline = Date.now() + 20000) {
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

/** Process ids of running programs whose environment names `dataDir`. */
export function programPids(dataDir) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0')[0];
      if (path.basename(exe) !== path.basename(binary)) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'latin1');
      if (environ.includes(`XDG_DATA_HOME=${dataDir}\0`)) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

// The program's web processes may still be writing their caches for a moment
// after it ends: wait for it to be gone, and retry the removal a few times.
async function removeScratch(scratch, dataDir) {
  for (let i = 0; i < 50 && programPids(dataDir).length > 0; i++) await new Promise((r) => setTimeout(r, 100));
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

/**
 * Starts the program with a fresh home and data folder (unless given) and
 * returns { driver, home, dataDir, stop }. `env` adds to the environment the
 * program sees; `prepare(dataDir)` runs before the program starts (to lay
 * down module folders, companion programs and their scripts).
 */
export async function startApp({ env = {}, home, prepare } = {}) {
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'vantle-e2e-'));
  const appHome = home ?? path.join(scratch, 'home');
  const dataDir = path.join(scratch, 'data');
  mkdirSync(appHome, { recursive: true });
  mkdirSync(dataDir, { recursive: true });
  if (prepare) await prepare(dataDir);
  const port = await freePort();
  const childEnv = { ...process.env, HOME: appHome, XDG_DATA_HOME: dataDir, ...env };
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: childEnv,
    stdio: ['ignore', 'ignore', process.env.VANTLE_E2E_VERBOSE ? 'inherit' : 'ignore'],
  });
  try {
    await waitForDriver(port, child);
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'Ostravine',
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      })
      .build();
    await waitFor(driver, () => driver.executeScript('return !!window.__VANTLE_IPC__ && document.readyState === "complete"'));
    return {
      driver,
      home: appHome,
      dataDir,
      async stop() {
        try { await driver.quit(); } catch {}
        child.kill('SIGTERM');
        await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
        // A program that restarted itself is no longer the driver's: end it too.
        for (const pid of programPids(dataDir)) {
          try { process.kill(pid, 'SIGKILL'); } catch {}
        }
        await removeScratch(scratch, dataDir);
      },
    };
  } catch (error) {
    child.kill('SIGKILL');
    for (const pid of programPids(dataDir)) {
      try { process.kill(pid, 'SIGKILL'); } catch {}
    }
    await removeScratch(scratch, dataDir);
    throw error;
  }
}

/** Polls `check` until it is truthy (or throws after `ms`). */
export async function waitFor(driver, check, ms = 20000) {
  const deadline = Date.now() + ms;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting; last: ${last}`);
}

/** Calls a command from the page; resolves with {ok, value} (value is the rejection text when !ok). */
export function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__VANTLE_IPC__.invoke(cmd, args).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, value: typeof error === 'string' ? error : String(error && error.message || error) }));`,
    cmd,
    args,
  );
}

/** Runs an async function body in the page; its resolved value comes back. */
export function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async (...args) => { ${body} })(...args).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, value: String(error && error.message || error) }));`,
    ...args,
  );
}

/** Starts keeping every payload of a back-end event in `window[into]`; resolves once listening. */
export async function recordEvents(driver, event, into) {
  const listening = await inPage(
    driver,
    `const [event, into] = args;
     const ipc = window.__VANTLE_IPC__;
     window[into] = [];
     const id = await ipc.invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
     ipc.listen(event, id, (e) => window[into].push(e.payload));`,
    event,
    into,
  );
  if (!listening.ok) throw new Error(`could not listen to ${event}: ${listening.value}`);
}
