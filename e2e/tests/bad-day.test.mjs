// The bad day, in the real window: signed in with every plugin added, every
// rail entry, Settings, Profile, the Plugins dialog and the Collectives dialog
// are visited with every fake service up, then with all of them stopped, then
// at 720 x 800, then narrow to wide. At every step the panel shows text within
// 10 s, nothing on screen is the web engine's, a library's or the network's
// own words, and no part has failed to draw. A part broken on purpose (test
// build) shows its sentence while the rest of the window keeps working.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from '../lib/harness.mjs';
import { controlOf, pageReady, signIn } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { startHomeserver } from '../../tests/fakes/matrix/server.mjs';
import { startLiveNotesRelay } from '../../tests/fakes/live-notes-relay/relay.mjs';
import { PANEL_TEXT, PLUGINS, SHOWS_TEXT_MS, railEntries as railOf, resize as resizeOf, screenProblems as problemsOf } from '../lib/badDay.mjs';

let app;
let services;
let homeserver;
let relay;
const control = controlOf('http://127.0.0.1:47801');
const script = (text, ...args) => app.driver.executeScript(text, ...args);

async function stopServices() {
  await Promise.all([services?.close(), homeserver?.close(), relay?.close()]);
  services = homeserver = relay = null;
}

const resize = (width, height) => resizeOf(app.driver, width, height);
const railEntries = () => railOf(app.driver);
const screenProblems = (where) => problemsOf(app.driver, where);

/**
 * Opens every rail entry, then the two dialogs; answers what went wrong. With
 * `settle`, each panel is also given its 10 s to finish what it is loading, so
 * a failure that arrives late is read too.
 */
async function tour(label, { settle = false } = {}) {
  const problems = [];
  for (const id of await railEntries()) {
    await script(`document.querySelector('.rail [data-module="' + arguments[0] + '"]').click()`, id);
    const shown = await waitFor(app.driver, () => script(PANEL_TEXT, id), SHOWS_TEXT_MS).catch(() => '');
    if (!shown) problems.push(`${label}, ${id}: no text within ${SHOWS_TEXT_MS / 1000} s`);
    if (settle) await waitFor(app.driver, () => script(`return !document.querySelector('.panel-main .kit-loading')`), SHOWS_TEXT_MS).catch(() => {});
    problems.push(...(await screenProblems(`${label}, ${id}`)));
  }
  for (const [entry, name] of [
    ['plugins', 'the Plugins dialog'],
    ['collective', 'the Collectives dialog'],
  ]) {
    await script(`document.querySelector('.rail [data-module="' + arguments[0] + '"]').click()`, entry);
    const shown = await waitFor(app.driver, () => script(`return document.querySelector('[role="dialog"] .kit-modal-content')?.innerText.trim() ?? ''`), SHOWS_TEXT_MS).catch(
      () => '',
    );
    if (!shown) problems.push(`${label}, ${name}: no text within ${SHOWS_TEXT_MS / 1000} s`);
    problems.push(...(await screenProblems(`${label}, ${name}`)));
    await app.driver.actions().sendKeys('\uE00C').perform();
    await waitFor(app.driver, () => script(`return !document.querySelector('[role="dialog"]')`));
  }
  return problems;
}

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  homeserver = await startHomeserver({ port: 47803, quiet: true });
  relay = await startLiveNotesRelay({ port: 47804 });
  app = await startApp();
  await pageReady(app.driver);
  await script(`localStorage.setItem('vantle.installed.v2', arguments[0])`, JSON.stringify(PLUGINS));
  await app.driver.navigate().refresh();
  await pageReady(app.driver);
  await waitFor(app.driver, async () => (await railEntries()).includes('onchain'));
  await resize(1180, 800);
  await signIn(app.driver, control, 'Ada', { userId: 'u-ada' });
});

after(async () => {
  await app?.stop();
  await stopServices();
});

test('with every service up, every panel and dialog shows plain text', async () => {
  assert.deepEqual(await tour('services up'), []);
});

test('at 720 x 800 the chat room keeps room for its messages', async () => {
  await resize(720, 800);
  await script(`document.querySelector('.rail [data-module="chat"]').click()`);
  const height = () => script(`return document.querySelector('.chat-messages')?.getBoundingClientRect().height ?? 0`);
  // The room opens in steps (its list, then its messages): given time to settle, it has the room.
  await waitFor(app.driver, async () => (await height()) >= 200, 30000).catch(() => {});
  const shown = await height();
  assert.ok(shown >= 200, `the message list is ${shown} px tall`);
  await resize(1180, 800);
});

test('with every service stopped, every panel and dialog still says what is going on', async () => {
  await stopServices();
  assert.deepEqual(await tour('services stopped', { settle: true }), []);
});

test('at 720 x 800 every panel and dialog still shows plain text, the open entry in view', async () => {
  await resize(720, 800);
  const problems = await tour('720 x 800');
  // The open entry of the bottom bar is in view, whole.
  const open = await script(`const b = document.querySelector('.rail-plugins [data-active="true"]');
    if (!b) return true;
    const r = b.getBoundingClientRect(), s = b.parentElement.getBoundingClientRect();
    return r.left >= s.left - 1 && r.right <= s.right + 1`);
  assert.deepEqual(problems, []);
  assert.equal(open, true);
});

test('narrow to wide: after scrolling the bottom bar, the side rail holds every entry', async () => {
  await resize(720, 800);
  await script(`document.querySelector('.rail [data-module="onchain"]').click()`);
  await script(`const s = document.querySelector('.rail-plugins'); s.scrollLeft = s.scrollWidth;`);
  await resize(1180, 800);
  const boxes = () =>
    script(`const rail = document.querySelector('.rail').getBoundingClientRect();
      return [...document.querySelectorAll('.rail-plugins [data-module]')].map((b) => {
        const r = b.getBoundingClientRect();
        return { id: b.dataset.module, inside: r.left >= rail.left - 1 && r.right <= rail.right + 1 && r.width > 20 };
      })`);
  const allInside = async () => {
    const shown = await boxes();
    return shown.length === PLUGINS.length && shown.every((b) => b.inside);
  };
  await waitFor(app.driver, allInside, 10000).catch(() => {});
  const outside = (await boxes()).filter((b) => !b.inside).map((b) => b.id);
  assert.deepEqual(outside, []);
  assert.deepEqual(await screenProblems('narrow to wide'), []);
});

test('a panel that throws shows its sentence in place and the rest of the window keeps working', async () => {
  await script(`window.__vantleFault.set('settings')`);
  await script(`document.querySelector('.rail [data-module="settings"]').click()`);
  const sentence = await waitFor(app.driver, () => script(`return document.querySelector('.panel-main [data-boundary="settings"]')?.innerText ?? ''`));
  assert.match(sentence, /^Settings couldn't be shown because something went wrong while drawing it\. The rest of the app still works\./);
  assert.match(sentence, /Try again/);
  // The rail and the other panels still work.
  await script(`document.querySelector('.rail [data-module="notes"]').click()`);
  await waitFor(app.driver, () => script(PANEL_TEXT, 'notes'), SHOWS_TEXT_MS);
  // Mended, Try again draws it.
  await script(`document.querySelector('.rail [data-module="settings"]').click()`);
  await waitFor(app.driver, () => script(`return !!document.querySelector('.panel-main [data-boundary="settings"]')`));
  await script(`window.__vantleFault.set(null)`);
  await script(`[...document.querySelectorAll('.panel-main [data-boundary="settings"] button')].find((b) => b.textContent === 'Try again').click()`);
  await waitFor(app.driver, () => script(`return document.querySelector('.panel-main h1')?.textContent === 'Settings'`));
});
