// The window shell in the real program: the page, the bridge, the access
// table, events and the web platform features the pages rely on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { browserEnvironment, startApp, startUnattended, invoke, inPage, markFor, openedIn, programPids, recordingBrowser, waitFor } from '../lib/harness.mjs';

let app;
let server;
let serverUrl;

before(async () => {
  server = http.createServer((req, res) => {
    if (req.url.startsWith('/outside-frame')) {
      // A page of another site, framed by ours: it looks for the command
      // bridge in every way open to it, even knowing the handler's name (given
      // in its address, as if it had leaked), and tells its parent what it found.
      res.setHeader('Content-Type', 'text/html');
      res.end(`<script>
        const name = new URLSearchParams(location.search).get('handler');
        const found = {};
        const handlers = window.webkit && window.webkit.messageHandlers;
        found.listed = [];
        if (handlers) { found.listed.push(...Reflect.ownKeys(handlers).map(String)); for (const key in handlers) found.listed.push(key); }
        const handler = handlers && handlers[name];
        found.ipc = typeof window.__VANTLE_IPC__;
        try { found.parentIpc = typeof parent.__VANTLE_IPC__; } catch (e) { found.parentIpc = 'refused'; }
        const tell = () => parent.postMessage({ outsideFrame: found }, '*');
        if (!handler) { found.answer = 'no handler'; tell(); }
        else handler.postMessage(JSON.stringify({ id: 1, cmd: 'plugin:app|version', bytes: false, args: {} }))
          .then((text) => { found.answer = text; tell(); }, (e) => { found.answer = 'failed: ' + e; tell(); });
      </script>`);
      return;
    }
    if (req.url === '/bounce') {
      // An outside address whose answer sends the window on to a scheme the
      // engine won't follow: left to itself, the engine shows its own error page.
      res.writeHead(302, { Location: 'mailto:x@example.org' });
      res.end();
      return;
    }
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({ path: req.url }));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  serverUrl = `http://127.0.0.1:${server.address().port}`;
  app = await startApp({ prepare: recordingBrowser });
});

const opened = () => openedIn(app.dataDir);

after(async () => {
  await app?.stop();
  server?.close();
});

test('the page loads from the custom scheme', async () => {
  const url = await app.driver.getCurrentUrl();
  assert.equal(url, 'vantle://localhost/index.html');
  const title = await app.driver.getTitle();
  assert.equal(title, 'Ostravine');
});

test('commands: version, unknown names and the access table', async () => {
  const cases = [
    ['plugin:app|version', {}, { ok: true, value: '0.7.6' }],
    ['no_such_command', {}, { ok: false, value: 'Command no_such_command not found' }],
    ['plugin:app|app_hide', {}, { ok: false, value: 'Command plugin:app|app_hide not allowed by ACL' }],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, { ok: false, value: 'Not allowed to open url file:///etc/passwd' }],
  ];
  for (const [cmd, args, expected] of cases) {
    assert.deepEqual(await invoke(app.driver, cmd, args), expected, cmd);
  }
});

test('the command bridge is out of reach of the page world and of outside frames', async () => {
  // The handler's name is given only to the bridge's own script: neither the
  // page's scripts nor a framed outside page can list it, and a script that
  // learned it still lacks the invoke key, so what it sends is refused.
  const name = app.handlerName();
  assert.match(name, /^vantle-[0-9a-f]{32}$/);
  const result = await inPage(
    app.driver,
    `const [server, name] = args;
     const handlers = window.webkit.messageHandlers;
     const listed = Reflect.ownKeys(handlers).map(String);
     for (const key in handlers) listed.push(key);
     const ask = JSON.stringify({ id: 1, cmd: 'plugin:app|version', bytes: false, args: {} });
     const unkeyed = await handlers[name].postMessage(ask).then((text) => text, (e) => 'failed: ' + e);
     const inPageWorld = { listed, unkeyed };
     const heard = new Promise((resolve) => window.addEventListener('message', (e) => {
       if (e.data && e.data.outsideFrame) resolve(e.data.outsideFrame);
     }));
     const frame = document.createElement('iframe');
     frame.src = server + '/outside-frame?handler=' + encodeURIComponent(name);
     document.body.appendChild(frame);
     const outside = await heard;
     frame.remove();
     const version = await window.__VANTLE_IPC__.invoke('plugin:app|version', {});
     return { inPageWorld, outside, version };`,
    serverUrl,
    name,
  );
  assert.equal(result.ok, true, result.value);
  // Refused before it is read: no id is taken from an ask without the key.
  const refused = JSON.stringify({ id: null, ok: false, value: "the command did not come from the application's own page" });
  assert.deepEqual(result.value, {
    inPageWorld: { listed: [], unkeyed: refused },
    outside: { listed: [], ipc: 'undefined', parentIpc: 'refused', answer: refused },
    version: '0.7.6',
  });
});

test('page script sending the window elsewhere leaves it on its own page and opens the address in the browser', async () => {
  const outside = `${serverUrl}/elsewhere?from=script`;
  await app.driver.executeScript('window.__stayed = true; window.location.href = arguments[0]', outside);
  await waitFor(app.driver, () => opened().includes(outside), 30000);
  await waitFor(app.driver, async () => (await app.driver.getCurrentUrl()) === 'vantle://localhost/index.html', 10000);
  // The same page, never left: what it held is still there, and its bridge answers.
  assert.equal(await app.driver.executeScript('return window.__stayed === true'), true);
  assert.deepEqual(await invoke(app.driver, 'plugin:app|version'), { ok: true, value: '0.7.6' });
});

test('the browser opened for the member runs with the environment the program was started with, not our engine settings', async () => {
  const outside = `${serverUrl}/elsewhere?from=opener`;
  const answer = await invoke(app.driver, 'plugin:opener|open_url', { url: outside });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  await waitFor(app.driver, () => opened().includes(outside), 30000);
  const env = browserEnvironment(app.dataDir);
  const engineSettings = (vars) => Object.keys(vars).filter((name) => name.startsWith('JSC_')).sort();
  assert.deepEqual(engineSettings(env), engineSettings(process.env));
  // What the program was given does reach it.
  for (const name of Object.keys(markFor(''))) assert.ok(env[name], `the browser lost ${name}`);
});

// Opens Settings, so a page brought back can show it came back to the member's panel.
async function openSettings() {
  // Clicked from script: the intro may still be playing over the window.
  await app.driver.executeScript('arguments[0].click()', await app.driver.findElement(By.css('.rail [data-module="settings"]')));
  await waitFor(app.driver, () => app.driver.executeScript(`return document.querySelector('.panel-area')?.dataset.module === 'settings'`));
}

// What the window shows once it is back: our page's address, the notice's
// reason, the open panel and whether the page before it still stands.
const shown = () =>
  app.driver.executeScript(`return { url: location.href, reason: document.querySelector('.main-frame-notice')?.dataset.reason ?? null,
    panel: document.querySelector('.panel-area')?.dataset.module ?? null, same: window.__before === true }`);

test('the window comes back from whatever strands its main frame, on the member\'s panel, and says so once', async () => {
  const cases = [
    // [what, a script that strands the main frame, [the reason the page says, whether the page before it still stands]]
    ['about:blank', `location.href = 'about:blank'`, ['left', false]],
    ["a redirect to mailto: (the engine's error page)", `location.href = args[0] + '/bounce'`, ['stayed', true]],
    ['a page of ours that does not exist', `location.href = 'vantle://localhost/no-such-page'`, ['failed', false]],
    ['a reload after pushState to a path we do not serve', `history.pushState(null, '', '/somewhere/else'); location.reload()`, ['failed', false]],
  ];
  for (const [what, strand, [reason, same]] of cases) {
    await openSettings();
    await app.driver.executeScript(`window.__before = true; const args = arguments; setTimeout(() => { ${strand} }, 0)`, serverUrl);
    const back = await waitFor(app.driver, async () => {
      const now = await shown().catch(() => null);
      return now?.reason ? now : null;
    }, 30000).catch((error) => ({ error: String(error) }));
    assert.deepEqual(back, { url: 'vantle://localhost/index.html', reason, panel: 'settings', same }, what);
    assert.deepEqual(await invoke(app.driver, 'plugin:app|version'), { ok: true, value: '0.7.6' }, what);
    // Said once: dismissed, it stays gone.
    await app.driver.executeScript(`[...document.querySelectorAll('.main-frame-notice button')].find((b) => b.textContent === 'Dismiss').click()`);
  }
});

// The page process ending takes WebDriver's session with it, so this runs
// without WebDriver: the probe runs in every page the window loads.
const CRASH_PROBE = `
  const until = async (find) => {
    for (let i = 0; i < 1200; i += 1) { const found = find(); if (found) return found; await new Promise((r) => setTimeout(r, 50)); }
    return null;
  };
  const settings = await until(() => document.querySelector('.rail [data-module="settings"]'));
  const reason = document.querySelector('.main-frame-notice')?.dataset.reason ?? null;
  if (!reason) {
    settings.click();
    await until(() => document.querySelector('.panel-area')?.dataset.module === 'settings');
  }
  return { url: location.href, reason, panel: document.querySelector('.panel-area')?.dataset.module ?? null,
           version: await window.__VANTLE_IPC__.invoke('plugin:app|version', {}) };`;

test("a page process that ends brings the window back on the member's panel", async () => {
  const unattended = await startUnattended({ probe: CRASH_PROBE });
  try {
    const [first] = await unattended.resultsIn(1);
    assert.deepEqual(first, { url: 'vantle://localhost/index.html', reason: null, panel: 'settings', version: '0.7.6' });
    const [pid] = programPids(unattended.dataDir);
    const pages = childPids(pid).filter((p) => readFileSync(`/proc/${p}/cmdline`, 'latin1').includes('WebKitWebProcess'));
    assert.ok(pages.length > 0);
    for (const p of pages) process.kill(p, 'SIGKILL');
    const [, back] = await unattended.resultsIn(2);
    assert.deepEqual(back, { url: 'vantle://localhost/index.html', reason: 'stopped', panel: 'settings', version: '0.7.6' });
    // The program's own record of the reload names its cause (its error output
    // comes on a pipe of its own, so it may trail the probe's answer a little).
    const said = "the window's page is loaded again (stopped: the page's process crashed)";
    for (const until = Date.now() + 10000; !unattended.errorOutput().includes(said) && Date.now() < until; ) await new Promise((r) => setTimeout(r, 50));
    assert.ok(unattended.errorOutput().includes(said), unattended.errorOutput().join('\n'));
  } finally {
    await unattended.stop();
  }
});

test('events reach a listener in order', async () => {
  const result = await inPage(
    app.driver,
    `const ipc = window.__VANTLE_IPC__;
     const id = await ipc.invoke('plugin:event|listen', { event: 'e2e-order', target: { kind: 'Any' } });
     const seen = [];
     const all = new Promise((resolve) => ipc.listen('e2e-order', id, (e) => { seen.push(e.payload.n); if (seen.length === 50) resolve(); }));
     for (let n = 0; n < 50; n++) ipc.invoke('plugin:event|emit', { event: 'e2e-order', payload: { n } });
     await all;
     return seen;`,
  );
  assert.equal(result.ok, true, result.value);
  assert.deepEqual(result.value, Array.from({ length: 50 }, (_, n) => n));
});

test('crypto.subtle, IndexedDB and fetch work from the page', async () => {
  const result = await inPage(
    app.driver,
    `const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
     const hex = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
     const stored = await new Promise((resolve, reject) => {
       const open = indexedDB.open('e2e', 1);
       open.onupgradeneeded = () => open.result.createObjectStore('kv');
       open.onerror = () => reject(open.error);
       open.onsuccess = () => {
         const tx = open.result.transaction('kv', 'readwrite');
         tx.objectStore('kv').put('value', 'key');
         tx.oncomplete = () => {
           const get = open.result.transaction('kv').objectStore('kv').get('key');
           get.onsuccess = () => resolve(get.result);
           get.onerror = () => reject(get.error);
         };
       };
     });
     const answer = await (await fetch(args[0] + '/hello')).json();
     return { hex, stored, answer, secure: window.isSecureContext };`,
    serverUrl,
  );
  assert.equal(result.ok, true, result.value);
  assert.deepEqual(result.value, {
    hex: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    stored: 'value',
    answer: { path: '/hello' },
    secure: true,
  });
});

test('a screenshot of the idle window comes back, twice in a row', async () => {
  // An idle page draws no frame under Xvfb; the harness keeps one coming.
  for (let i = 0; i < 2; i += 1) {
    const png = Buffer.from(await app.driver.takeScreenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  }
});

test('a scrolled list keeps its scrollbar in place beside what it scrolls, not fading over it', async () => {
  // A fading scrollbar is redrawn every frame until it is gone; one in place takes its width.
  const result = await inPage(
    app.driver,
    `const list = document.createElement('div');
     list.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:60px;overflow-y:auto';
     list.innerHTML = '<div style="height:600px"></div>';
     document.body.appendChild(list);
     list.scrollTop = 100;
     const taken = list.offsetWidth - list.clientWidth;
     list.remove();
     return taken;`,
  );
  assert.equal(result.ok, true, result.value);
  assert.ok(result.value > 0, `the scrollbar took ${result.value} px`);
});

test('plugin:process|restart is allowed and the program comes back', async () => {
  const [pid] = programPids(app.dataDir);
  assert.ok(pid);
  const webProcessesBefore = childPids(pid);
  assert.ok(webProcessesBefore.length > 0);
  // The answer may be lost with the page it was going back to: the program
  // execs itself as soon as Exit is done, and on a busy machine that can come
  // first. A refusal would come back, and nothing would restart.
  const result = await invoke(app.driver, 'plugin:process|restart').catch((error) => ({ lost: error.name }));
  if (!result.lost) assert.deepEqual(result, { ok: true, value: null });
  // The program starts anew in the same process (it execs itself after Exit),
  // so it keeps its id but gets fresh web processes; an exit without the
  // restart would leave no process at all.
  const fresh = () => {
    const now = childPids(pid);
    return now.length > 0 && now.every((p) => !webProcessesBefore.includes(p));
  };
  await waitFor(app.driver, fresh, 60000).catch(() => {});
  assert.deepEqual(programPids(app.dataDir), [pid]);
  assert.ok(fresh(), 'no fresh web processes after the restart');
  assert.match(readFileSync(`/proc/${pid}/cmdline`, 'latin1'), /--automation/);
  // It starts as it was first started: our engine settings are not taken for the member's.
  const engineSettings = (entries) => entries.filter((entry) => entry.startsWith('JSC_')).sort();
  assert.deepEqual(
    engineSettings(readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0')),
    engineSettings(Object.entries(process.env).map(([name, value]) => `${name}=${value}`)),
  );
});

function childPids(parent) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const [state, ppid] = readFileSync(`/proc/${entry}/stat`, 'latin1').split(') ').pop().split(' ');
      // The web processes of the run before the restart stay behind as zombies.
      if (Number(ppid) === parent && state !== 'Z') out.push(Number(entry));
    } catch {}
  }
  return out;
}
