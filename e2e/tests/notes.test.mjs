// Notes in the real window: two copies of the program (each with its own data
// folder) editing one live note through the test relay, a member who opens the
// room late, editing without a relay across a restart; sharing a note signed
// by the web view's own key; the magazine's frame kept away from the app; the
// journal read once and then shown from its last copy with the services down.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createPublicKey, verify } from 'node:crypto';
import { mkdirSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { emptyField } from '../lib/modules.mjs';
import { openedIn, recordingBrowser, removeScratch, startApp, waitFor } from '../lib/harness.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { participationText } from '../../tests/fakes/edition-services/door.mjs';
import { startLiveNotesRelay } from '../../tests/fakes/live-notes-relay/relay.mjs';

const RELAY_PORT = 47804;
const maker = 'http://127.0.0.1:47801';
let services;
let relay;
let ada;
let grace;
// Grace's folders outlive one run of the program, so a restart finds her local copy.
const graceKeep = mkdtempSync(path.join(os.tmpdir(), 'vantle-e2e-notes-'));

const control = (route, body) =>
  fetch(`${maker}/__control/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
const script = (app, text, ...args) => app.driver.executeScript(text, ...args);
const byText = (app, tag, text) => app.driver.findElement(By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`));
const seen = (app, text) =>
  script(app, `return document.body.innerText.includes(arguments[0])`, text);

async function pageReady(app) {
  await waitFor(app.driver, () => script(app, `return !!window.__VANTLE_IPC__ && !!document.querySelector('.rail') && !document.querySelector('.intro')`));
}

async function startGrace() {
  const home = path.join(graceKeep, 'home');
  const data = path.join(graceKeep, 'data');
  mkdirSync(home, { recursive: true });
  mkdirSync(data, { recursive: true });
  const app = await startApp({ home, env: { XDG_DATA_HOME: data } });
  await pageReady(app);
  return app;
}

// The note's text as the editor shows it, without the other members' cursors and name tags.
const editorText = (app) =>
  script(app, `
    const content = document.querySelector('.notes-live-editor .cm-content');
    if (!content) return null;
    return [...content.querySelectorAll('.cm-line')].map((line) => {
      const copy = line.cloneNode(true);
      copy.querySelectorAll('.cm-ySelectionCaret, .cm-ySelectionInfo, .cm-widgetBuffer').forEach((w) => w.remove());
      return copy.textContent;
    }).join('\\n');`);
const badge = (app) => script(app, `return document.querySelector('.notes-live-bar .kit-status')?.textContent ?? null`);

async function openRoom(app, typed) {
  await app.driver.findElement(By.css('.rail [data-module="notes"]')).click();
  await byText(app, 'button', 'Shared').click();
  const field = await waitFor(app.driver, () => app.driver.findElement(By.css('input[placeholder="e.g. alice-and-bob"]')));
  await emptyField(app.driver, field);
  await field.sendKeys(typed, Key.ENTER);
  await waitFor(app.driver, async () => (await editorText(app)) !== null, 30000);
}

async function leaveRoom(app) {
  await byText(app, 'button', 'Rooms').click();
  await waitFor(app.driver, async () => (await editorText(app)) === null);
}

async function typeAtEnd(app, text) {
  const editor = await app.driver.findElement(By.css('.notes-live-editor .cm-content'));
  await editor.click();
  // The key press and the text go separately: in one call the held Control swallows the text.
  await editor.sendKeys(Key.chord(Key.CONTROL, Key.END));
  await editor.sendKeys(text);
}

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  relay = await startLiveNotesRelay({ port: RELAY_PORT });
  // Both kept even when one fails to start, so the other is still stopped at the end.
  const started = await Promise.allSettled([startApp({ prepare: recordingBrowser }), startGrace()]);
  [ada, grace] = started.map((s) => s.value);
  for (const s of started) if (s.status === 'rejected') throw s.reason;
  await pageReady(ada);
});

after(async () => {
  await Promise.allSettled([ada?.stop(), grace?.stop()]);
  await relay?.close();
  await services?.close();
  await removeScratch(graceKeep);
});

test('two members in room "Team Notes" see each other type', async () => {
  await Promise.all([openRoom(ada, 'Team Notes'), openRoom(grace, 'team   notes')]);
  await waitFor(ada.driver, async () => (await badge(ada)) === 'Live');
  await waitFor(grace.driver, async () => (await badge(grace)) === 'Live');
  assert.equal(relay.sockets(), 2);
  await waitFor(ada.driver, async () => (await seen(ada, '2 here')) && (await seen(grace, '2 here')));

  await typeAtEnd(ada, 'Agenda: the roof');
  // How fast it arrives is the live-notes benchmark's to measure (bench/live-notes), not a
  // deadline here that a busy machine's WebDriver round trips alone could miss.
  await waitFor(grace.driver, async () => (await editorText(grace)) === 'Agenda: the roof');
});

test('a member who opens the room after an edit sees it without anyone typing again', async () => {
  await leaveRoom(grace);
  await waitFor(ada.driver, () => seen(ada, '1 here'));
  const sent = relay.counts.frames;
  await typeAtEnd(ada, ', the rota');
  // Grace must get the edit from what is sent when she joins, not from a frame
  // Ada was still sending by herself (each edit, then the whole note about a
  // second after the last one): wait until Ada's frames have reached the relay
  // and the room has been quiet for over twice that second.
  await waitFor(ada.driver, () => relay.counts.frames > sent && Date.now() - relay.counts.lastAt > 2500, 30000);
  await openRoom(grace, 'Team Notes');
  await waitFor(grace.driver, async () => (await editorText(grace)) === 'Agenda: the roof, the rota', 10000);
});

test('without the relay edits stay on the computer, across a restart, and merge when it is back', async () => {
  await relay.close();
  await leaveRoom(grace);
  await openRoom(grace, 'Team Notes');
  await waitFor(grace.driver, async () => (await badge(grace)) === 'Offline, editing on this device', 15000);
  await typeAtEnd(grace, ' [from Grace]');
  await typeAtEnd(ada, ' [from Ada]');
  await waitFor(grace.driver, async () => (await editorText(grace)).endsWith('[from Grace]'));

  await grace.stop();
  grace = await startGrace();
  await openRoom(grace, 'Team Notes');
  await waitFor(grace.driver, async () => (await editorText(grace)).includes('[from Grace]'), 15000);
  await waitFor(grace.driver, async () => (await badge(grace)) === 'Offline, editing on this device', 15000);
  assert.equal((await editorText(grace)).includes('[from Ada]'), false);

  relay = await startLiveNotesRelay({ port: RELAY_PORT });
  for (const app of [ada, grace]) {
    await waitFor(app.driver, async () => (await badge(app)) === 'Live', 15000);
    await waitFor(app.driver, async () => {
      const text = await editorText(app);
      return text.includes('[from Ada]') && text.includes('[from Grace]') && text.startsWith('Agenda: the roof, the rota');
    }, 15000);
  }
  assert.equal(await editorText(ada), await editorText(grace));
});

test('typing where a click put the caret, in the middle of the note, lands there in both notes', async () => {
  // Where the blank after "Agenda:" starts on screen: a click on its left edge puts the caret before it.
  const { x, y } = await script(ada, `
    const content = document.querySelector('.notes-live-editor .cm-content');
    const walk = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      const at = node.data.indexOf('Agenda:');
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at + 7);
      range.setEnd(node, at + 8);
      const box = range.getBoundingClientRect();
      return { x: Math.round(box.left + 1), y: Math.round(box.top + box.height / 2) };
    }
    throw new Error('no "Agenda:" in the note');`);
  await ada.driver.actions().move({ origin: 'viewport', x, y }).click().perform();
  // Real key events to the focused editor (an element's sendKeys would first put the caret at the end).
  await ada.driver.actions().sendKeys(' now').perform();
  for (const app of [ada, grace]) await waitFor(app.driver, async () => (await editorText(app)).startsWith('Agenda: now the roof, the rota'));
  assert.equal(await editorText(ada), await editorText(grace));
});

test('a captured note is shared as a check-in signed in the web view, then withdrawn', async () => {
  // Ada joins the partner's collective, whose edition has a share service.
  await script(ada, `localStorage.setItem('vantle.collectives.v1', '["tovrin"]'); localStorage.setItem('vantle.collective.v1', '"tovrin"');`);
  await ada.driver.navigate().refresh();
  await pageReady(ada);
  await ada.driver.findElement(By.css('.rail [data-module="identity"]')).click();
  await byText(ada, 'button', 'Sign in with your passkey').click();
  const shown = await waitFor(ada.driver, () => script(ada, `return document.querySelector('.kit-code')?.textContent`));
  await control('approve', { code: shown.replace('-', ''), displayName: 'Ada' });
  await waitFor(ada.driver, () => script(ada, `return document.querySelector('.rail [data-module="identity"]').title === 'Profile: signed in as Ada'`));

  await ada.driver.findElement(By.css('.rail [data-module="notes"]')).click();
  const box = await ada.driver.findElement(By.css('textarea[aria-label="Note"]'));
  await box.sendKeys('Ask the co-op about the roof');
  await byText(ada, 'button', 'Capture').click();
  await waitFor(ada.driver, () => script(ada, `return document.querySelector('.notes-item-body')?.textContent === 'Ask the co-op about the roof'`));

  await byText(ada, 'button', 'Share with Tovrin').click();
  await waitFor(ada.driver, () => seen(ada, 'Sharing is signed with your check-in key. Approve it in your browser.'));
  const code = await waitFor(ada.driver, async () => (await control('door')).pairings.find((p) => p.kind === 'grant' && p.status === 'pending')?.code, 30000);
  await control('approve', { code });
  await waitFor(ada.driver, () => seen(ada, 'Shared with Tovrin. You can withdraw it at any time.'), 30000);

  const log = await control('log');
  const [grantStart] = log.filter((r) => r.path === '/api/app/pair/grant-start');
  const [participate] = log.filter((r) => r.path === '/api/app/pair/participate');
  const [share] = log.filter((r) => r.path === '/api/notes/share');
  const { grants, sharedNotes } = await control('door');
  const grant = grants.find((g) => g.id === participate.body.grantId);
  const key = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: grantStart.body.key }, format: 'jwk' });
  assert.equal(verify(null, Buffer.from(participationText(grant, participate.body)), key, Buffer.from(participate.body.sig, 'base64url')), true);
  assert.equal(sharedNotes.length, 1);
  assert.equal(participate.body.session, `share:${sharedNotes[0].id}`);
  assert.equal(share.body.note.text, 'Ask the co-op about the roof');

  await byText(ada, 'button', 'Withdraw').click();
  await waitFor(ada.driver, () => seen(ada, 'Withdrawn. It is no longer in the vault.'), 30000);
  assert.deepEqual((await control('door')).sharedNotes, []);
  assert.equal(await script(ada, `return JSON.parse(localStorage.getItem('vantle.notes.v2'))[0].shared ?? null`), null);
});

test("the magazine's frame shows the site but never reaches the app's commands or moves its window", async () => {
  await ada.driver.findElement(By.css('.rail [data-module="magazine"]')).click();
  await waitFor(ada.driver, () => seen(ada, 'Tovrin Magazine · Issue Nº 12'));
  await waitFor(ada.driver, () => script(ada, `return document.querySelector('.magazine-frame')?.dataset.loaded === 'true'`));
  const frame = await ada.driver.findElement(By.css('.magazine-frame'));
  await ada.driver.switchTo().frame(frame);
  try {
    assert.equal(await ada.driver.executeScript('return document.getElementById("masthead").textContent'), 'Tovrin Magazine, the issue');
    assert.equal(await ada.driver.executeScript('return typeof window.__VANTLE_IPC__'), 'undefined');
    // Even knowing the handler's name (as if it had leaked), the framed site lacks the invoke key.
    const refused = await ada.driver.executeAsyncScript(`
      const [name, done] = arguments;
      const handler = window.webkit?.messageHandlers?.[name];
      if (!handler) return done('no handler');
      handler.postMessage(JSON.stringify({ id: 1, cmd: 'secret_get', bytes: false, args: { name: 'key.identity.session' } }))
        .then((text) => done(JSON.parse(text)), (e) => done('failed: ' + e));`, ada.handlerName());
    assert.deepEqual(refused, { id: null, ok: false, value: "the command did not come from the application's own page" });
    await ada.driver.executeScript(`try { window.top.location.href = 'http://127.0.0.1:47802/magazine/atlas'; } catch (e) {}`);
  } finally {
    await ada.driver.switchTo().defaultContent();
  }
  // What is checked is that nothing happens. The window decides its top-level
  // navigations in the order they are asked for, so once a later one of our
  // own has been refused and handed to the browser, the frame's attempt has
  // been decided too.
  const fence = 'http://127.0.0.1:47802/magazine/after-the-frame';
  await ada.driver.executeScript('window.location.href = arguments[0]', fence);
  await waitFor(ada.driver, () => openedIn(ada.dataDir).includes(fence), 30000);
  assert.match(await ada.driver.getCurrentUrl(), /^vantle:/);
});

test('the journal is read once, then shown from the last copy with the services down', async () => {
  await grace.driver.findElement(By.css('.rail [data-module="journal"]')).click();
  await waitFor(grace.driver, () => seen(grace, 'The roof we share'));
  await byText(grace, 'span', 'The roof we share').click();
  await waitFor(grace.driver, () => seen(grace, 'Pressured out'));
  assert.equal(await script(grace, `return document.querySelector('.journal-piece-body script, .journal-piece-body [onerror]')`), null);
  assert.equal(await script(grace, `return window.__journalHacked ?? null`), null);

  await services.close();
  services = null;
  await grace.driver.navigate().refresh();
  await pageReady(grace);
  await grace.driver.findElement(By.css('.rail [data-module="journal"]')).click();
  await waitFor(grace.driver, () => seen(grace, "Couldn't reach the journal, so this is the last copy you read."), 30000);
  assert.equal(await seen(grace, 'The roof we share'), true);
});

test("a long note grows the editor and scrolls the panel's body, whose height the window alone sets", async () => {
  await ada.driver.findElement(By.css('.rail [data-module="notes"]')).click();
  await byText(ada, 'button', 'Shared').click();
  if ((await editorText(ada)) !== null) await leaveRoom(ada);
  await openRoom(ada, 'Long note');
  const measure = () =>
    script(ada, `
      const body = document.querySelector('.kit-body');
      const style = getComputedStyle(body);
      return { body: body.clientHeight, scrolls: body.scrollHeight, editor: document.querySelector('.notes-live-editor').offsetHeight,
        window: innerHeight, contain: style.contain };`);
  const before = await measure();
  const lines = Array.from({ length: 40 }, (_, i) => `line ${i + 1}`);
  await typeAtEnd(ada, lines.join(Key.ENTER));
  await waitFor(ada.driver, async () => (await editorText(ada)) === lines.join('\n'));
  const after = await measure();
  assert.ok(after.editor > before.editor + 20 * 16, JSON.stringify({ before, after }));
  assert.equal(after.body, before.body);
  assert.ok(after.body > 0 && after.body < after.window, JSON.stringify(after));
  assert.ok(after.scrolls > after.body + 200, JSON.stringify(after));
  // A key typed in the note is laid out and repainted no further than the body.
  assert.match(after.contain, /size/);
  assert.match(after.contain, /layout/);
});
