// Starts the real program in a real window through WebKitWebDriver and gives
// the tests a driver plus small helpers to call into the page.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder, WebElementPromise } from 'selenium-webdriver';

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

/**
 * The desktop's default browser, for the program of `dataDir` only (give it
 * as `startApp`'s `prepare`): a desktop entry in its data folder that writes
 * each address it is asked to open to a file, read back by `openedIn`, and
 * the environment it was started with, read back by `browserEnvironment`.
 */
export function recordingBrowser(dataDir) {
  const apps = path.join(dataDir, 'applications');
  mkdirSync(apps, { recursive: true });
  const script = path.join(dataDir, 'record-open');
  writeFileSync(script,
    `#!/bin/sh\nenv -0 > '${path.join(dataDir, 'opened-env')}'\nprintf '%s\\n' "$1" >> '${path.join(dataDir, 'opened')}'\n`,
    { mode: 0o755 });
  writeFileSync(path.join(apps, 'vantle-record-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recording browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`);
  writeFileSync(path.join(apps, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=vantle-record-open.desktop\nx-scheme-handler/https=vantle-record-open.desktop\n');
}

/** The addresses the recording browser of `dataDir` was asked to open, in order. */
export function openedIn(dataDir) {
  const file = path.join(dataDir, 'opened');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

/** The environment the recording browser of `dataDir` last ran with, as { name: value }. */
export function browserEnvironment(dataDir) {
  const file = path.join(dataDir, 'opened-env');
  const entries = existsSync(file) ? readFileSync(file, 'utf8').split('\0').filter(Boolean) : [];
  return Object.fromEntries(entries.map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]));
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

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Every process a run starts (the driver, the program, its web processes, its
// companion programs) inherits this variable, naming the run's scratch folder,
// so the clean-up can find them all and wait until none is left writing there.
const MARK = 'VANTLE_E2E_SCRATCH';

/** The environment entries that mark processes as belonging to `folder`. */
export const markFor = (folder) => ({ [MARK]: folder });

/** Process ids of live processes marked with `folder` (see `markFor`). */
export function markedPids(folder) {
  const entry = `${MARK}=${folder}\0`;
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      // A process that has ended but not been reaped shows no environment.
      if (readFileSync(`/proc/${name}/environ`, 'latin1').includes(entry)) pids.push(Number(name));
    } catch {}
  }
  return pids;
}

async function gone(folder, ms) {
  const deadline = Date.now() + ms;
  while (markedPids(folder).length > 0) {
    if (Date.now() >= deadline) return false;
    await pause(100);
  }
  return true;
}

/**
 * Ends every process marked with `folder`: those still there after `graceMs`
 * (time to stop by themselves, e.g. a program closing its companions) are
 * killed, then waited for. Never throws.
 */
export async function endMarked(folder, graceMs = 0) {
  if (await gone(folder, graceMs)) return;
  for (const pid of markedPids(folder)) {
    try { process.kill(pid, 'SIGKILL'); } catch {}
  }
  if (!(await gone(folder, 20000))) console.warn(`# processes of ${folder} still running: ${markedPids(folder).join(' ')}`);
}

/**
 * Removes a scratch folder once its processes are gone, retrying while a
 * process that just ended still has files landing in it. A folder that can't
 * be removed is left behind with a warning: it's clean-up, not behaviour.
 */
export async function removeScratch(folder) {
  if (!folder) return;
  for (let attempt = 1; ; attempt++) {
    try {
      rmSync(folder, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
      return;
    } catch (error) {
      if (attempt >= 5) {
        console.warn(`# left ${folder} behind: ${error.message}`);
        return;
      }
      await endMarked(folder);
      await pause(500 * attempt);
    }
  }
}

/** Keeps the last `count` lines a stream writes (none when it isn't piped). */
function keepLastLines(stream, count = 80) {
  const lines = [];
  if (!stream) return lines;
  let rest = '';
  stream.setEncoding('utf8');
  stream.on('data', (text) => {
    const parts = (rest + text).split('\n');
    rest = parts.pop();
    lines.push(...parts);
    if (lines.length > count) lines.splice(0, lines.length - count);
  });
  return lines;
}

function tellLastWords(what, lines) {
  if (lines.length) process.stderr.write(`${what}; its last lines of error output:\n${lines.join('\n')}\n`);
  else process.stderr.write(`${what}; it wrote no error output.\n`);
}

function alive(pid) {
  try {
    // Ended but not yet reaped by its parent (the driver) counts as ended.
    return readFileSync(`/proc/${pid}/stat`, 'latin1').replace(/^.*\) /s, '')[0] !== 'Z';
  } catch {
    return false;
  }
}

/**
 * Watches the program a session drives. Should it end while the test still
 * runs, what it said last is printed at once and `ended` is called (which
 * ends the driver, so the test's next command fails instead of waiting for
 * a browser that is gone until the test's time limit).
 */
function watchProgram(dataDir, lines, ended) {
  const pids = programPids(dataDir);
  const check = () => {
    if (watch.told || pids.length === 0 || pids.some(alive)) return false;
    clearInterval(timer);
    watch.told = true;
    tellLastWords('the program ended while the test was running', lines);
    return true;
  };
  // `stop` looks once more: the test may have failed at once, before a tick.
  const watch = { told: false, stop: () => (check(), clearInterval(timer)) };
  const timer = setInterval(() => check() && ended(), 500);
  timer.unref();
  return watch;
}

/** Waits up to `ms` for a child process to exit; answers whether it did. */
function exited(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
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
  let child;
  // Ends the driver, then gives the program a moment to close by itself
  // (stopping its companions) before ending whatever is left of the run.
  const end = async () => {
    if (child) {
      child.kill('SIGTERM');
      if (!(await exited(child, 10000))) {
        child.kill('SIGKILL');
        await exited(child, 10000);
      }
    }
    await endMarked(scratch, 5000);
    await removeScratch(scratch);
  };
  try {
    mkdirSync(appHome, { recursive: true });
    mkdirSync(dataDir, { recursive: true });
    if (prepare) await prepare(dataDir);
    const port = await freePort();
    const handlerFile = path.join(scratch, 'handler-name');
    const childEnv = { ...process.env, HOME: appHome, XDG_DATA_HOME: dataDir, VANTLE_TEST_HANDLER_FILE: handlerFile, ...env, ...markFor(scratch) };
    child = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: childEnv,
      stdio: ['ignore', 'ignore', process.env.VANTLE_E2E_VERBOSE ? 'inherit' : 'pipe'],
    });
    const lastWords = keepLastLines(child.stderr);
    await waitForDriver(port, child);
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'Ostravine',
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
      })
      .build();
    await waitFor(driver, () => driver.executeScript('return !!window.__VANTLE_IPC__ && document.readyState === "complete"'));
    keepFramesForScreenshots(driver);
    findPatiently(driver);
    const watch = watchProgram(dataDir, lastWords, () => child?.kill('SIGTERM'));
    return {
      driver,
      home: appHome,
      dataDir,
      /** The name of the command bridge's message handler in this run (test builds tell it). */
      handlerName: () => readFileSync(handlerFile, 'utf8'),
      async stop() {
        watch.stop();
        try {
          await driver.quit();
        } catch (error) {
          // The session was gone already: the program (or its web process)
          // ended under the test. What it said last is the best lead.
          if (error?.name === 'NoSuchSessionError' && !watch.told) tellLastWords('the program ended before the test stopped it', lastWords);
        }
        await end();
      },
    };
  } catch (error) {
    await end();
    throw error;
  }
}

// The web view's snapshot waits for the next frame, and under Xvfb an idle
// page draws none: a dot in the corner that changes every animation frame
// keeps frames coming while a screenshot is taken.
const FRAMES_ON = `if (!window.__vantleFrames) {
  const dot = document.createElement('div');
  dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
  document.documentElement.appendChild(dot);
  let odd = false;
  const frame = () => {
    if (!window.__vantleFrames) return dot.remove();
    odd = !odd;
    dot.style.background = odd ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.02)';
    requestAnimationFrame(frame);
  };
  window.__vantleFrames = true;
  requestAnimationFrame(frame);
}`;
const FRAMES_OFF = 'window.__vantleFrames = false;';

/** Makes `driver.takeScreenshot()` keep the page drawing until the picture is taken. */
export function keepFramesForScreenshots(driver) {
  const take = driver.takeScreenshot.bind(driver);
  driver.takeScreenshot = async () => {
    await driver.executeScript(FRAMES_ON);
    try {
      return await take();
    } finally {
      await driver.executeScript(FRAMES_OFF).catch(() => {});
    }
  };
  return driver;
}

/**
 * Starts the program in a window without WebDriver (test builds only), with
 * `probe`, the body of an async function, run in every page the window
 * finishes loading. Answers { results, errorOutput, stop }: `results` fills with
 * each run's resolved value (or {error}), in order.
 */
export async function startUnattended({ probe, env = {} }) {
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'vantle-e2e-'));
  const home = path.join(scratch, 'home');
  const dataDir = path.join(scratch, 'data');
  mkdirSync(home, { recursive: true });
  mkdirSync(dataDir, { recursive: true });
  const child = spawn(binary, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: dataDir, VANTLE_TEST_PAGE_PROBE: probe, ...env, ...markFor(scratch) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  if (process.env.VANTLE_E2E_VERBOSE) child.stderr.pipe(process.stderr);
  const errorLines = keepLastLines(child.stderr);
  const results = [];
  const waiting = [];
  let rest = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    const lines = (rest + text).split('\n');
    rest = lines.pop();
    for (const line of lines) {
      if (!line.startsWith('page-probe ')) continue;
      results.push(JSON.parse(line.slice('page-probe '.length)));
      while (waiting.length && waiting[0].count <= results.length) waiting.shift().resolve();
    }
  });
  return {
    results,
    dataDir,
    /** The last lines the program has written to its error output. */
    errorOutput: () => [...errorLines],
    /** Resolves once `count` probe results have come (rejects if the program ends first). */
    resultsIn(count) {
      if (results.length >= count) return Promise.resolve(results);
      return new Promise((resolve, reject) => {
        waiting.push({ count, resolve: () => resolve(results) });
        child.once('exit', () => reject(new Error(`the program ended with ${results.length} probe results`)));
      });
    },
    async stop() {
      child.kill('SIGTERM');
      if (!(await exited(child, 10000))) child.kill('SIGKILL');
      await endMarked(scratch, 5000);
      await removeScratch(scratch);
    },
  };
}

/** Polls `check` until it is truthy (or throws after `ms`). */
/**
 * Makes `driver.findElement` look again until the element is there (up to
 * `ms`): panels load their code when first opened, so what a click opens may
 * show a moment after the click. `findElements` stays immediate, so checks
 * that something is absent don't wait.
 */
export function findPatiently(driver, ms = 20000) {
  const find = driver.findElement.bind(driver);
  driver.findElement = (locator) =>
    new WebElementPromise(
      driver,
      (async () => {
        const deadline = Date.now() + ms;
        for (;;) {
          try {
            return await find(locator);
          } catch (error) {
            if (error?.name !== 'NoSuchElementError' || Date.now() > deadline) throw error;
          }
          await new Promise((r) => setTimeout(r, 100));
        }
      })(),
    );
}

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

/**
 * Waits until the page has set up `window[name]`: a test build's hook that
 * comes with code the first screen doesn't load is asked for, and is there
 * once that code has loaded.
 */
export function pageGlobal(driver, name, ms = 30000) {
  return waitFor(driver, () => driver.executeScript('window.__vantleHooks?.load(arguments[0]); return !!window[arguments[0]]', name), ms);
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
