// Chat for a member of a large collective, in the real window against the fake
// homeserver: an account in three thousand rooms opens, its last room is found
// by a search typed at once while the first sync's rooms still come in (which
// the search says), keeps few rows of its side list in the document, and a
// room far down the list is found by the search and opens; in a small window
// the conversation still shows several messages and stays on the newest one as
// the window is resized, the rooms show as a view of their own, and the rail's
// labels stay whole.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor } from '../lib/harness.mjs';
import { closeDialog, controlOf, openCatalogue, pageReady, script, signIn } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { startHomeserver } from '../../tests/fakes/matrix/server.mjs';
import { addUser, appendEvent, createRoom, getRoom, join } from '../../tests/fakes/matrix/store.mjs';

const ROOMS = 3000;
const LAST = `Room ${ROOMS - 1}`;
/** How soon after opening the search finds the last room. The page's own clock: WebDriver's round trips don't count. */
const FOUND_WITHIN_MS = 5000;
const control = controlOf('http://127.0.0.1:47801');

let app;
let services;
let homeserver;
const run = (text) => script(app.driver, text);

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  homeserver = await startHomeserver({ port: 47803, quiet: true });
  const store = homeserver.store;
  const me = homeserver.provision('u-ada', 'Ada').user_id;
  const bob = addUser(store, 'bob', { displayname: 'Bob' });
  const members = getRoom(store, homeserver.membersRoom);
  join(store, members, bob);
  for (let i = 0; i < 12; i += 1) {
    appendEvent(store, members, { type: 'm.room.message', sender: i % 2 ? me : bob, content: { msgtype: 'm.text', body: `Members talk ${i}` } });
  }
  for (let r = 1; r < ROOMS; r += 1) {
    const room = createRoom(store, me, { name: `Room ${String(r).padStart(4, '0')}`, preset: 'public_chat' });
    appendEvent(store, room, { type: 'm.room.message', sender: me, content: { msgtype: 'm.text', body: `First words in room ${r}` } });
  }
  app = await startApp();
  await pageReady(app.driver);
  await signIn(app.driver, control, 'Ada', { userId: 'u-ada' });
});

after(async () => {
  await app?.stop();
  await homeserver?.close();
  await services?.close();
});

test('a search typed as chat opens says the rooms are still coming in, and finds the last of three thousand within 5 s of opening', async () => {
  // Noted in the page from the click on: when the search shows, what it says while rooms come in, and when it finds the room.
  await run(`
    const seen = (window.__seen = { coming: null, found: null });
    const look = () => {
      const started = window.__opened;
      if (started === undefined) return;
      const coming = document.querySelector('.chat-coming')?.textContent;
      if (coming && !seen.coming) seen.coming = coming;
      if (seen.found === null && [...document.querySelectorAll('.chat-side-rows .chat-item-name')].some((n) => n.textContent === ${JSON.stringify(LAST)})) {
        seen.found = performance.now() - started;
      }
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.__opened = performance.now();
    document.querySelector('.rail [data-module="chat"]').click();`);
  const search = await waitFor(app.driver, async () => (await app.driver.findElements(By.css('input[aria-label="Find a person or room"]')))[0], 60000);
  await search.sendKeys(LAST);
  const seen = await waitFor(app.driver, () => run(`return window.__seen.found === null ? null : window.__seen`), 60000);
  assert.ok(seen.found <= FOUND_WITHIN_MS, `"${LAST}" found ${Math.round(seen.found)} ms after chat was opened`);
  assert.match(seen.coming ?? '', /^(Nothing matches yet\. )?Your rooms are still coming in \([\d,]+( of 3,000| so far)\)/);
  assert.ok(!(await run(`return document.body.textContent.includes('Nobody and no room matches that.')`)));
  await search.sendKeys(...Array(LAST.length).fill(Key.BACK_SPACE));
});

test('chat opens with three thousand rooms, draws few of them, and a room found by search opens', async () => {
  await waitFor(app.driver, () => run(`return !!document.querySelector('textarea[aria-label="Message Members"]')`), 60000);
  const drawn = await run(`return document.querySelectorAll('.chat-side-rows [data-key]').length`);
  assert.ok(drawn > 3 && drawn < 100, `${drawn} rows of the side list in the document`);

  const search = app.driver.findElement(By.css('input[aria-label="Find a person or room"]'));
  /** Types a search, waits for what it finds, and opens that from the keyboard. */
  const openFound = async (text, found) => {
    const typed = await search.getAttribute('value');
    await search.sendKeys(...Array(typed.length).fill(Key.BACK_SPACE), text);
    await waitFor(app.driver, () => run(`return [...document.querySelectorAll('.chat-side-rows .chat-item-name')].map((n) => n.textContent).join() === ${JSON.stringify(found)}`));
    await search.sendKeys(Key.ARROW_DOWN);
    await app.driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await waitFor(app.driver, () => run(`return document.querySelector('.chat-room-header h2')?.textContent === ${JSON.stringify(found)}`));
  };
  await openFound('room 0777', 'Room 0777');
  await waitFor(app.driver, () => run(`return [...document.querySelectorAll('.chat-body')].some((b) => b.textContent === 'First words in room 777')`));
  await openFound('Members', 'Members');
});

/** The messages wholly in view in the conversation, and whether its newest is one of them. */
const inView = () =>
  run(`
    const list = document.querySelector('.chat-messages').getBoundingClientRect();
    const rows = [...document.querySelectorAll('.chat-messages .chat-message')].filter((m) => {
      const r = m.getBoundingClientRect();
      return r.height > 0 && r.top >= list.top - 1 && r.bottom <= list.bottom + 1;
    });
    return { count: rows.length, newest: rows.some((m) => m.textContent.includes('Members talk 11')), height: Math.round(list.height) };`);

/**
 * The rail's labels in view that are cut: wider or taller than their box, or
 * standing partly outside the strip they scroll in (an entry half scrolled).
 */
const cutLabels = () =>
  run(`
    const cut = [];
    for (const label of document.querySelectorAll('.rail-label')) {
      const box = label.getBoundingClientRect();
      const clip = (label.closest('.rail-plugins') ?? label.closest('.rail')).getBoundingClientRect();
      if (box.width === 0 || Math.min(box.right, clip.right) <= Math.max(box.left, clip.left)) continue;
      const range = document.createRange();
      range.selectNodeContents(label);
      const ink = range.getBoundingClientRect();
      const fits = label.scrollWidth <= label.clientWidth && label.scrollHeight <= label.clientHeight;
      if (!fits || ink.left < clip.left - 0.5 || ink.right > clip.right + 0.5) cut.push(label.textContent);
    }
    return cut;`);

/** The rooms and people rows wholly in view in the side list. */
const sideRowsInView = () =>
  run(`
    const box = document.querySelector('.chat-side-rows').getBoundingClientRect();
    return [...document.querySelectorAll('.chat-side-rows .chat-item')].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.height > 0 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1 && r.bottom <= innerHeight;
    }).length;`);

test('from 720 × 600 up: at least three messages kept on the newest, four rooms in view, and no rail label cut', async () => {
  // A full rail: more entries than the bottom bar holds.
  await openCatalogue(app.driver);
  await run(`[...document.querySelectorAll('[role="dialog"] .kit-row button')].filter((b) => b.textContent === 'Add').forEach((b) => b.click())`);
  await closeDialog(app.driver);
  // The whole list, not what the search before found.
  const search = app.driver.findElement(By.css('input[aria-label="Find a person or room"]'));
  await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.DELETE);
  const { width, height } = await app.driver.manage().window().getRect();
  try {
    for (const [w, h] of [[720, 800], [720, 600], [800, 600]]) {
      await app.driver.manage().window().setRect({ width: w, height: h });
      await waitFor(app.driver, () => run(`return window.innerWidth <= ${w} && window.innerHeight <= ${h}`));
      const seen = await waitFor(app.driver, async () => {
        const now = await inView();
        return now.newest && now.count >= 3 ? now : null;
      }).catch(async () => assert.fail(`at ${w} × ${h}: ${JSON.stringify(await inView())}`));
      assert.ok(seen.count >= 3);
      // A narrow window shows the rooms as a view of their own, with "Rooms".
      const narrow = await run(`return !!document.querySelector('.chat-to-rooms')?.offsetWidth`);
      if (narrow) await app.driver.findElement(By.css('.chat-to-rooms')).click();
      // The search, the address's Start and the first rooms stand in view without scrolling the side list.
      const reach = await run(`
        const side = document.querySelector('.chat-side').getBoundingClientRect();
        const seen = (el) => { const r = el.getBoundingClientRect(); return r.height > 0 && r.top >= side.top - 1 && r.bottom <= side.bottom + 1; };
        const start = [...document.querySelectorAll('.chat-side button')].find((b) => b.textContent.trim() === 'Start');
        return [seen(start), seen(document.querySelector('.chat-side-label')), seen(document.querySelector('.chat-side-rows .chat-item'))];`);
      assert.deepEqual(reach, [true, true, true], `at ${w} × ${h}`);
      await waitFor(app.driver, async () => (await sideRowsInView()) >= 4, 5000).catch(async () => assert.fail(`at ${w} × ${h}: ${await sideRowsInView()} rooms in view of ${await run(`return document.querySelector('.chat-side-rows').clientHeight`)} px`));
      if (narrow) {
        // The room is chosen again from the list, and the conversation comes back with the focus in its composer.
        await app.driver.findElement(By.css('.chat-side-rows .chat-item[aria-current]')).click();
        await waitFor(app.driver, () => run(`return document.activeElement?.getAttribute('aria-label') === 'Message Members'`));
      }
      // Scrolled by the wheel less than an entry, the bottom bar's strip settles on whole ones.
      await app.driver.actions().scroll(0, 0, 25, 0, await app.driver.findElement(By.css('.rail-plugins'))).perform();
      await waitFor(app.driver, async () => (await cutLabels()).length === 0, 5000).catch(async () => assert.fail(`at ${w} × ${h} cut: ${await cutLabels()}`));
    }
  } finally {
    await app.driver.manage().window().setRect({ width, height });
  }
});
