// Live notes through two real windows: two copies of a test build (each with
// its own data folder) in one room through the test relay, on the port a test
// build's pages call. One window types, with real key events through
// WebDriver; for every keystroke the other window notes when the character is
// in its editor and when its next frame comes after that. Then they swap.
//
// Both windows are on one machine, so both read one clock:
// `performance.timeOrigin + performance.now()`, which WebKit rounds to 1 ms.
import { createRequire } from 'node:module';
import { startApp, waitFor } from '../../e2e/lib/harness.mjs';
import { startLiveNotesRelay } from '../../tests/fakes/live-notes-relay/relay.mjs';

const require = createRequire(new URL('../../e2e/', import.meta.url));
const { By, Key } = require('selenium-webdriver');

const RELAY_PORT = 47804;

const script = (app, text, ...args) => app.driver.executeScript(text, ...args);

async function openRoom(app, room) {
  await waitFor(app.driver, () => script(app, `return !!document.querySelector('.rail') && !document.querySelector('.intro')`), 60000);
  await app.driver.findElement(By.css('.rail [data-module="notes"]')).click();
  await app.driver.findElement(By.xpath(`//button[normalize-space()="Shared"]`)).click();
  const field = await app.driver.findElement(By.css('input[placeholder="e.g. alice-and-bob"]'));
  await field.sendKeys(room, Key.ENTER);
  await waitFor(app.driver, () => script(app, `return !!document.querySelector('.notes-live-editor .cm-content')`), 30000);
}

// Set up in each window once both are in the room. Every key the page gets is
// noted as it arrives (before the editor sees it); the reader counts the
// note's characters after every change to the editor's document (the other
// members' cursors and name tags left out), so the n-th character of the note
// is noted when it first shows, then again at the next animation frame.
const WATCH = `
  const content = document.querySelector('.notes-live-editor .cm-content');
  const now = () => performance.timeOrigin + performance.now();
  const bench = (window.__liveNotesBench = { keys: [], shown: [], framed: [] });
  window.addEventListener('keydown', (e) => { if (e.key.length === 1) bench.keys.push(now()); }, true);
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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
 * next frame (`framed`), and whether both notes ended the same.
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
    let offset = 0;
    for (const [writer, reader] of [apps, [...apps].reverse()]) {
      const text = line(keys);
      await type(writer, text, gapMs);
      await waitFor(reader.driver, async () => (await bench(reader)).framed.length >= offset + keys, 30000);
      const [w, r] = [await bench(writer), await bench(reader)];
      const pressed = w.keys.slice(-keys);
      for (let k = 0; k < keys; k += 1) {
        shown.push(r.shown[offset + k] - pressed[k]);
        framed.push(r.framed[offset + k] - pressed[k]);
      }
      offset += keys;
    }
    const notes = await Promise.all(apps.map((app) => script(app, 'return window.__liveNotesText()')));
    const same = notes.every((note) => note === line(keys) + line(keys));
    return { shown, framed, same, frames: relay.counts.frames, keys: offset };
  } finally {
    await Promise.allSettled(apps.map((app) => app.stop()));
    await relay.close();
  }
}
