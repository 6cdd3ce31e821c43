// Self-update, the whole loop in the real window: the program installed in a
// scratch folder at 0.7.6 is offered 0.7.7 (the same program built to call
// itself that version, signed with the tests' key), downloads it with
// progress, puts it in place of its own file, restarts as 0.7.7 and shows
// what's new once. A tampered file, and an older release replayed under a
// higher version, are refused and change nothing.
//
// The program is started by the test (not by WebKitWebDriver) with its
// automation server on a fixed local port, so a driver can attach to it
// again after it has restarted itself in the same process.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Builder, By } from 'selenium-webdriver';
import { endMarked, findPatiently, freePort, invoke, markFor, removeScratch, waitFor } from '../lib/harness.mjs';
import { makeTls, signFile, startUpdateService } from '../../tests/fakes/update/server.mjs';

const build = process.env.VANTLE_BUILD_DIR;
const source = process.env.VANTLE_SOURCE_DIR;
const testKey = path.join(source, 'tests/fakes/http/test-key.key');
const MAKER = '127.0.0.1:47801';

let scratch;
let tls;
let service;
let release;
let replayed;
// Everything started here, stopped at the end even when a step failed, so a
// failure never leaves a window or a driver keeping the test process alive.
const started = new Set();

before(async () => {
  scratch = mkdtempSync(path.join(os.tmpdir(), 'vantle-update-'));
  tls = makeTls(scratch);
  const next = path.join(scratch, 'ostravine-0.7.7');
  copyFileSync(path.join(build, 'ostravine-next'), next);
  release = { version: '0.7.7', notes: 'Faster start.\nCalmer windows.', file: readFileSync(next), signature: signFile(next, testKey) };
  // An older release, signed long before this build was made (its bytes
  // matter only in that they differ from the installed program's).
  const older = path.join(scratch, 'ostravine-0.7.5');
  copyFileSync(path.join(build, 'ostravine-next'), older);
  replayed = { version: '9.9.9', notes: 'Everything, at once.', file: readFileSync(older), signature: signFile(older, testKey, { signedAt: 1577836800 }) };
  service = await startUpdateService({ tls, downloadBase: `https://${MAKER}` });
});

after(async () => {
  for (const child of started) {
    try { child.kill('SIGKILL'); } catch {}
  }
  // Their web processes too, and wait until nothing of theirs is left writing in the scratch folder.
  if (scratch) await endMarked(scratch);
  await service?.close();
  await removeScratch(scratch);
});

/** A program installed in a folder of its own, with its own home and data. */
function install(name) {
  const root = path.join(scratch, name);
  for (const dir of ['bin', 'home', 'data']) mkdirSync(path.join(root, dir), { recursive: true });
  const program = path.join(root, 'bin', 'ostravine');
  copyFileSync(path.join(build, 'ostravine'), program);
  chmodSync(program, 0o755);
  return { program, home: path.join(root, 'home'), dataDir: path.join(root, 'data') };
}

/** Starts the installed program with its automation server on `inspector`. */
async function launch(site) {
  const inspector = await freePort();
  const child = spawn(site.program, ['--automation'], {
    env: {
      ...process.env,
      HOME: site.home,
      XDG_DATA_HOME: site.dataDir,
      ...markFor(scratch),
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
      VANTLE_TEST_CA_FILE: tls.ca,
      VANTLE_TEST_CONNECT_TO: `${MAKER}=${service.port}`,
    },
    stdio: ['ignore', 'ignore', process.env.VANTLE_E2E_VERBOSE ? 'inherit' : 'ignore'],
  });
  started.add(child);
  child.on('exit', () => started.delete(child));
  return { child, inspector, pid: child.pid };
}

/** A WebDriver session on the running program; the page ready to read. */
async function attach(inspector) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
    env: { ...process.env, ...markFor(scratch) },
    stdio: 'ignore',
  });
  started.add(driverProcess);
  driverProcess.on('exit', () => started.delete(driverProcess));
  // A session is made once the program's automation server is up.
  const builder = new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: 'Ostravine', 'webkitgtk:browserOptions': { targetAddress: '127.0.0.1', targetPort: inspector } });
  const driver = await waitFor(null, () => builder.build(), 30000).catch((error) => {
    driverProcess.kill('SIGKILL');
    throw new Error(`couldn't attach to the program: ${error.message}`);
  });
  try {
    // The page is ready once its bridge and rail are there (its load event may
    // still wait on outside resources such as the web fonts).
    await waitFor(driver, () => driver.executeScript('return !!window.__VANTLE_IPC__ && !!document.querySelector(".rail")'), 60000).catch(async (error) => {
      const seen = await driver.executeScript('return [location.href, document.readyState, !!window.__VANTLE_IPC__, document.body && document.body.innerText.slice(0, 300)]').catch((e) => String(e));
      throw new Error(`${error.message}; the page: ${JSON.stringify(seen)}`);
    });
    // A fresh process plays the intro once; a click sends it away (the clicks
    // go on while it fades out, and must not hold it there).
    await waitFor(driver, () => driver.executeScript('const intro = document.querySelector(".intro"); if (intro) intro.click(); return !intro'), 60000);
  } catch (error) {
    try { await driver.quit(); } catch {}
    driverProcess.kill('SIGKILL');
    throw error;
  }
  findPatiently(driver);
  return {
    driver,
    async close() {
      try { await driver.quit(); } catch {}
      driverProcess.kill('SIGTERM');
    },
  };
}

const text = (driver) => driver.executeScript('return document.body.innerText');
const card = (driver) => driver.executeScript('const c = document.querySelector(".update-card"); return c ? c.innerText : ""');

function stopProgram(run) {
  try { process.kill(run.pid, 'SIGKILL'); } catch {}
}

test('an update is offered, downloaded with progress, installed, and the new version says what is new once', async () => {
  service.releases.stable = null;
  service.releases.early = release;
  const site = install('good');
  const before = readFileSync(site.program);
  let run = await launch(site);
  let session = await attach(run.inspector);
  try {
    const { driver } = session;
    // The stable channel has nothing; turning on early updates is read at the next start.
    await waitFor(driver, () => service.log.some((r) => r.path === '/api/vantle/update'), 20000);
    const first = service.log.find((r) => r.path === '/api/vantle/update');
    assert.equal(first.headers['x-update-channel'], 'stable');
    assert.equal(first.query.current, '0.7.6');
    assert.equal(await card(driver), '');
    await driver.executeScript('localStorage.setItem("vantle.update-channel.v1", "early"); location.reload()');
    await waitFor(driver, async () => (await card(driver)).includes('Update available'), 20000);
    assert.equal(service.log.filter((r) => r.path === '/api/vantle/update').at(-1).headers['x-update-channel'], 'early');
    assert.match(await card(driver), /Ostravine 0\.7\.7 is ready to install\./);

    // Watch the progress bar from inside the page while the download runs.
    await driver.executeScript(`
      window.__seen = [];
      new MutationObserver(() => {
        const bar = document.querySelector('.update-card [role=progressbar]');
        if (bar) window.__seen.push(Number(bar.getAttribute('aria-valuenow')));
        if (document.querySelector('.update-card')?.innerText.includes('Restarting')) window.__seen.push('restarting');
      }).observe(document.body, { subtree: true, childList: true, attributes: true });`);
    await driver.findElement(By.xpath('//button[normalize-space()="Update and restart"]')).click();
    let seen = [];
    await waitFor(driver, async () => {
      seen = await driver.executeScript('return window.__seen');
      return seen.includes('restarting');
    }, 60000).catch(() => {});
    const figures = seen.filter((v) => typeof v === 'number');
    assert.ok(figures.some((v) => v > 0 && v < 100), `progress figures ${figures}`);
    assert.deepEqual([...figures].sort((a, b) => a - b), figures, 'progress only grows');
  } finally {
    await session.close();
  }

  // The same process now runs the new file, from the same place.
  await waitFor(null, () => readFileSync(site.program).equals(release.file), 60000);
  await waitFor(null, () => service.log.some((r) => r.path === '/api/vantle/update' && r.query.current === '0.7.7'), 60000);
  assert.equal(readlinkSync(`/proc/${run.pid}/exe`), site.program);
  assert.notDeepEqual(before, release.file);

  session = await attach(run.inspector);
  try {
    const { driver } = session;
    await waitFor(driver, async () => (await card(driver)).includes("What's new in 0.7.7"), 20000);
    assert.match(await card(driver), /Faster start\.\s+Calmer windows\./);
    assert.equal(await driver.executeScript('return localStorage.getItem("vantle.whats-new.v1")'), null);
  } finally {
    await session.close();
    stopProgram(run);
  }

  // A second start of 0.7.7 shows nothing.
  run = await launch(site);
  session = await attach(run.inspector);
  try {
    const { driver } = session;
    // What's new was shown and dropped at the first start; the check the page
    // makes finds nothing newer than 0.7.7 on either channel.
    for (const channel of ['stable', 'early']) {
      assert.deepEqual(await invoke(driver, 'plugin:updater|check', { headers: { 'X-Update-Channel': channel } }), { ok: true, value: null });
    }
    assert.equal(await card(driver), '');
  } finally {
    await session.close();
    stopProgram(run);
  }
});

test('a tampered update is refused, shows no card and leaves 0.7.6 in place and running', async () => {
  const tampered = Buffer.from(release.file);
  tampered[tampered.length - 100] ^= 0xff;
  service.releases.stable = { ...release, file: tampered };
  service.releases.early = null;
  const site = install('tampered');
  const before = readFileSync(site.program);
  const run = await launch(site);
  const session = await attach(run.inspector);
  try {
    const { driver } = session;
    await waitFor(driver, async () => (await card(driver)).includes('Update available'), 20000);
    await driver.findElement(By.xpath('//button[normalize-space()="Update and restart"]')).click();
    await waitFor(driver, async () => (await card(driver)) === '', 60000);
    assert.ok(readFileSync(site.program).equals(before));
    assert.equal(readlinkSync(`/proc/${run.pid}/exe`), site.program);
    assert.equal(await driver.executeScript('return window.__VANTLE_IPC__.invoke("plugin:app|version")'), '0.7.6');
    assert.ok((await text(driver)).length > 0);
  } finally {
    await session.close();
    stopProgram(run);
  }
});

test('an older signed release replayed as 9.9.9 is not offered, and 0.7.6 stays in place and running', async () => {
  service.releases.stable = replayed;
  service.releases.early = null;
  const site = install('replayed');
  const before = readFileSync(site.program);
  const logged = service.log.length;
  const run = await launch(site);
  const session = await attach(run.inspector);
  try {
    const { driver } = session;
    await waitFor(driver, () => service.log.slice(logged).some((r) => r.path === '/api/vantle/update'), 20000);
    // The same check the page makes: refused, so there is nothing to install.
    const check = await invoke(driver, 'plugin:updater|check', { headers: { 'X-Update-Channel': 'stable' } });
    assert.equal(check.ok, false, JSON.stringify(check));
    assert.match(check.value, /signed before this version was made/);
    const install = await invoke(driver, 'plugin:updater|download_and_install');
    assert.equal(install.ok, false, JSON.stringify(install));
    assert.equal(await card(driver), '');
    assert.ok(!service.log.slice(logged).some((r) => r.path.startsWith('/download/')), 'nothing was downloaded');
    assert.ok(readFileSync(site.program).equals(before));
    assert.equal(readlinkSync(`/proc/${run.pid}/exe`), site.program);
    assert.equal(await driver.executeScript('return window.__VANTLE_IPC__.invoke("plugin:app|version")'), '0.7.6');
  } finally {
    await session.close();
    stopProgram(run);
  }
});
