// Live notes through two real windows: two copies of a test build (each with
// its own data folder) in one room through the test relay, on the port a test
// build's pages call. One window types, with real key events through
// WebDriver; for every keystroke the other window notes when the character is
// in its editor and when its next frame comes after that. Then they swap.
// Sockets, AES-GCM and the editor are watched along the way, to show where
// the time goes.
//
// Both windows are on one machine, so both read one clock:
// `performance.timeOrigin + performance.now()`, which WebKit rounds to 1 ms.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { markedPids, startApp, waitFor } from '../../e2e/lib/harness.mjs';
import { startLiveNotesRelay } from '../../tests/fakes/live-notes-relay/relay.mjs';

const require = createRequire(new URL('../../e2e/', import.meta.url));
const { By, Key } = require('selenium-webdriver');

const RELAY_PORT = 47804;

const script = (app, text, ...args) => app.driver.executeScript(text, ...args);

// Set up in each window before it opens the room: every live-notes socket
// notes when it sends and gets a document update (frame type 0, byte 0 of the
// frame), and the page's AES-GCM notes when each seal starts and each open
// ends, and how long each took.
const HOOK = `
  const now = () => performance.timeOrigin + performance.now();
  const bench = (window.__liveNotesBench = { keys: [], shown: [], framed: [], sent: [], arrived: [], seal: [], open: [], sealStarts: [], opened: [],
    inputs: [], dispatched: [], dispatchTook: [] });
  const update = (data) => data instanceof Uint8Array ? data[0] === 0 : data instanceof ArrayBuffer && new Uint8Array(data, 0, 1)[0] === 0;
  window.WebSocket = class extends WebSocket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (e) => { if (update(e.data)) bench.arrived.push(now()); });
    }
    send(data) {
      if (update(data)) bench.sent.push(now());
      return super.send(data);
    }
  };
  for (const [name, took, starts, ends] of [['encrypt', bench.seal, bench.sealStarts, []], ['decrypt', bench.open, [], bench.opened]]) {
    const plain = SubtleCrypto.prototype[name];
    SubtleCrypto.prototype[name] = function (algorithm, ...rest) {
      const at = now();
      const done = plain.call(this, algorithm, ...rest);
      if (algorithm && algorithm.name === 'AES-GCM') {
        starts.push(at);
        done.then(() => { const end = now(); ends.push(end); took.push(end - at); }, () => {});
      }
      return done;
    };
  }`;

// Set up in each window once both are in the room. Every key the page gets is
// noted as it arrives (before the editor sees it); the reader counts the
// note's characters after every change to the editor's document (the other
// members' cursors and name tags left out), so the n-th character of the note
// is noted when it first shows, then again at the next animation frame.
const WATCH = `
  const content = document.querySelector('.notes-live-editor .cm-content');
  const now = () => performance.timeOrigin + performance.now();
  const bench = window.__liveNotesBench;
  // What went by while both joined is not typing.
  bench.sent.length = 0;
  bench.arrived.length = 0;
  window.addEventListener('keydown', (e) => { if (e.key.length === 1) bench.keys.push(now()); }, true);
  window.addEventListener('beforeinput', () => bench.inputs.push(now()), true);
  // The editor's own updates, when each starts and how long it takes (its view
  // reached from its content as the editor's own findFromDOM does).
  const view = content.cmTile && content.cmTile.root && content.cmTile.root.view;
  if (view) {
    const dispatch = view.dispatch.bind(view);
    view.dispatch = (...args) => {
      const at = now();
      bench.dispatched.push(at);
      try { return dispatch(...args); } finally { bench.dispatchTook.push(now() - at); }
    };
  }
  const caret = (node) => node.parentElement && node.parentElement.closest('.cm-ySelectionCaret');
  // The note's text as this window shows it, without the others' cursors and name tags.
  const text = (window.__liveNotesText = () => {
    const walk = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
    let all = '';
    for (let node = walk.nextNode(); node; node = walk.nextNode()) if (!caret(node)) all += node.data;
    return all;
  });
  const count = () => text().length;
  let seen = count();
  new MutationObserver(() => {
    const at = now();
    const n = count();
    if (n <= seen) return;
    const from = seen;
    seen = n;
    for (let i = from; i < n; i += 1) bench.shown[i] = at;
    requestAnimationFrame(() => {
      const frame = now();
      for (let i = from; i < n; i += 1) bench.framed[i] = frame;
    });
  }).observe(content, { childList: true, subtree: true, characterData: true });
  return seen;`;

async function openRoom(app, room) {
  await waitFor(app.driver, () => script(app, `return !!document.querySelector('.rail') && !document.querySelector('.intro')`), 60000);
  await script(app, HOOK);
  await app.driver.findElement(By.css('.rail [data-module="notes"]')).click();
  await app.driver.findElement(By.xpath(`//button[normalize-space()="Shared"]`)).click();
  const field = await app.driver.findElement(By.css('input[placeholder="e.g. alice-and-bob"]'));
  await field.sendKeys(room, Key.ENTER);
  await waitFor(app.driver, () => script(app, `return !!document.querySelector('.notes-live-editor .cm-content')`), 30000);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// CPU time (ms, user and system) of each process a window's run started (the
// driver, the program, its web and network processes), by process name.
const TICK_MS = 10;
function cpu(app) {
  const used = {};
  for (const pid of markedPids(path.dirname(app.dataDir))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      used[name] = (used[name] ?? 0) + (Number(rest[11]) + Number(rest[12])) * TICK_MS;
    } catch {}
  }
  return used;
}
const spent = (after, before) => Object.fromEntries(Object.entries(after).map(([name, ms]) => [name, ms - (before[name] ?? 0)]));
const add = (into, more) => {
  for (const [name, ms] of Object.entries(more)) into[name] = (into[name] ?? 0) + ms;
};

/** Types `text` into `app`'s note at its end, one key event every `gapMs` at most. */
async function type(app, text, gapMs) {
  const editor = await app.driver.findElement(By.css('.notes-live-editor .cm-content'));
  await editor.click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  for (const ch of text) {
    const next = sleep(gapMs);
    await app.driver.actions().sendKeys(ch).perform();
    await next;
  }
}

const bench = (app) => script(app, 'return window.__liveNotesBench');

/**
 * Each window types `keys` characters in turn (`gapMs` apart) while the other
 * watches. Answers the delays (ms) from a key reaching the typing window's page
 * to the character in the other window's editor (`shown`) and to that window's
 * next frame (`framed`); the same split where it was spent (`stages`: key to
 * its text going in, its seal started, sealed and sent, through the relay,
 * opened, the editor's update, shown, the next frame), every seal's, open's
 * and editor update's time, the CPU time the typing and the other window's
 * processes spent (`work`, ms by process name), and whether both notes ended
 * the same.
 */
export async function twoWindows({ keys = 200, gapMs = 80 } = {}) {
  const relay = await startLiveNotesRelay({ port: RELAY_PORT }).catch((e) => {
    throw new Error(`the relay's port ${RELAY_PORT} is taken: run the bench through bench/live-notes/run (${e.message})`);
  });
  const started = await Promise.allSettled([startApp(), startApp()]);
  const apps = started.filter((s) => s.status === 'fulfilled').map((s) => s.value);
  try {
    for (const s of started) if (s.status === 'rejected') throw s.reason;
    const room = `bench ${process.pid} ${Date.now()}`;
    await Promise.all(apps.map((app) => openRoom(app, room)));
    for (const app of apps) {
      await waitFor(app.driver, () => script(app, `return document.querySelector('.notes-live-bar .kit-status')?.textContent === 'Live'`), 30000);
      await waitFor(app.driver, () => script(app, `return document.body.innerText.includes('2 here')`), 30000);
    }
    for (const app of apps) await script(app, WATCH);

    const words = 'the roof needs a rota before the rains come and the shed wants a new lock ';
    const line = (length) => Array.from({ length }, (_, i) => words[i % words.length]).join('');
    const shown = [];
    const framed = [];
    // CPU time while typing, summed over both turns: the typing window's and the other's.
    const work = { typing: {}, reading: {} };
    // Where the time goes, key by key, while each key made one update frame.
    // A page that seals and opens in its own turn shows no WebCrypto calls:
    // then the steps around them are given whole (`toSent`, `toUpdate`) and the
    // split (`edit`/`seal`, `open`/`apply`) only where WebCrypto was seen.
    const stages = { key: [], toSent: [], edit: [], seal: [], wire: [], toUpdate: [], open: [], apply: [], editor: [], draw: [], afterOwnFrame: 0 };
    // The first of `times` at or after `t` (a seal started, a frame opened).
    const first = (times, t) => times.find((x) => x >= t) ?? NaN;
    let offset = 0;
    for (const [writer, reader] of [apps, [...apps].reverse()]) {
      const before = { sent: (await bench(writer)).sent.length, arrived: (await bench(reader)).arrived.length };
      const cpuBefore = [cpu(writer), cpu(reader)];
      await type(writer, line(keys), gapMs);
      await waitFor(reader.driver, async () => (await bench(reader)).framed.length >= offset + keys, 30000);
      add(work.typing, spent(cpu(writer), cpuBefore[0]));
      add(work.reading, spent(cpu(reader), cpuBefore[1]));
      const [w, r] = [await bench(writer), await bench(reader)];
      const pressed = w.keys.slice(-keys);
      const sent = w.sent.slice(before.sent);
      const arrived = r.arrived.slice(before.arrived);
      const traced = sent.length === keys && arrived.length === keys;
      for (let k = 0; k < keys; k += 1) {
        const [at, seen, frame] = [pressed[k], r.shown[offset + k], r.framed[offset + k]];
        shown.push(seen - at);
        framed.push(frame - at);
        if (!traced) continue;
        const input = first(w.inputs, at);
        stages.key.push(input - at);
        stages.toSent.push(sent[k] - input);
        if (w.sealStarts.length > 0) {
          const sealed = first(w.sealStarts, at);
          stages.edit.push(sealed - input);
          stages.seal.push(sent[k] - sealed);
        }
        stages.wire.push(arrived[k] - sent[k]);
        // Opened by WebCrypto, else in the turn the frame arrived.
        const opened = r.opened.length > 0 ? first(r.opened, arrived[k]) : arrived[k];
        const dispatched = first(r.dispatched, opened);
        stages.toUpdate.push(dispatched - arrived[k]);
        if (r.opened.length > 0) {
          stages.open.push(opened - arrived[k]);
          stages.apply.push(dispatched - opened);
        }
        stages.editor.push(seen - dispatched);
        stages.draw.push(frame - seen);
        // Did the typing window draw its own keystroke before its frame went out?
        if (sent[k] >= w.framed[offset + k]) stages.afterOwnFrame += 1;
      }
      offset += keys;
    }
    const last = await Promise.all(apps.map(bench));
    const notes = await Promise.all(apps.map((app) => script(app, 'return window.__liveNotesText()')));
    const same = notes.every((note) => note === line(keys) + line(keys));
    return {
      dispatchTook: last.flatMap((b) => b.dispatchTook),
      work,
      shown,
      framed,
      stages,
      seal: last.flatMap((b) => b.seal),
      open: last.flatMap((b) => b.open),
      same,
      frames: relay.counts.frames,
      keys: offset,
    };
  } finally {
    await Promise.allSettled(apps.map((app) => app.stop()));
    await relay.close();
  }
}
