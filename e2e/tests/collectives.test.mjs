// Collectives in the real window: the partner collective is added from the
// rail's top button, signed in there and left again, and each collective
// keeps its own sign-in and plugins across the reloads; a plugin the partner's
// access service puts at "none" for the member leaves the rail there; removing
// the partner collective keeps its data, so adding it again brings it back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { invoke, startApp, waitFor } from '../lib/harness.mjs';
import {
  changePlugin,
  closeDialog,
  collectiveName,
  collectiveRows,
  controlOf,
  openCatalogue,
  openCollectives,
  pageReady,
  railIds,
  reloadsInto,
  script,
  signIn,
  signInStored,
  switchFromDialog,
} from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

let app;
let services;
const control = controlOf('http://127.0.0.1:47801');
const driver = () => app.driver;

const profileTooltip = () => script(driver(), `return document.querySelector('.rail [data-module="identity"]').title`);
const signInCodes = async () => (await control('door')).pairings.filter((p) => p.kind === 'sign-in').length;
const TOVRIN_SECRET = 'collective@tovrin.key.identity.session';

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  // The partner's access service: this member may not use Pay at all.
  await control('script', { host: 'partner', method: 'POST', path: '/api/access/me', body: { roles: ['member'], levels: { pay: 'none', chat: 'join' }, approver: false } });
  app = await startApp();
  await pageReady(driver());
});

after(async () => {
  await app?.stop();
  await services?.close();
});

let own; // the name on the rail's top button in the build's own collective
let ostravine;
let tovrin;

test('each collective keeps its own sign-in and plugins; "none" for Pay takes it off the partner\'s rail', async () => {
  own = await collectiveName(driver());
  ostravine = await signIn(driver(), control, 'Ada Lovelace');
  await signInStored(driver(), ostravine);
  await openCatalogue(driver());
  await changePlugin(driver(), 'swap', 'Add');
  await closeDialog(driver());

  // The rail's top button lists the build's own collective as open and the partner as one to add.
  const rows = await openCollectives(driver());
  assert.deepEqual(
    rows.map((r) => [r.name, r.status, r.buttons]),
    [
      ['Ostravine', 'open', []],
      ['Tovrin', null, ['Add']],
    ],
  );
  assert.equal(rows[1].detail, "Add it if you're a member, or want to become one. You'll sign in at 127.0.0.1:47802.");
  await switchFromDialog(driver(), 'Tovrin', 'Add', 'Tovrin');

  // A collective of its own: signed out, its own plugins, Pay on the rail while nobody is signed in.
  assert.equal(await profileTooltip(), 'Profile: sign in to Tovrin');
  let ids = await railIds(driver());
  for (const id of ['pay', 'invite', 'magazine', 'chat']) assert.ok(ids.includes(id), `${id} on the partner's rail: ${ids}`);
  assert.equal(ids.includes('swap'), false);

  tovrin = await signIn(driver(), control, 'Ada at Tovrin');
  await waitFor(driver(), async () => !(await railIds(driver())).includes('pay'));
  ids = await railIds(driver());
  assert.ok(ids.includes('chat') && ids.includes('invite'), `the other plugins stay: ${ids}`);
  await signInStored(driver(), tovrin, 'collective@tovrin.');
  await openCatalogue(driver());
  await changePlugin(driver(), 'magazine', 'Remove');
  await closeDialog(driver());

  // Back to the build's own collective: still signed in as before, its plugins as they were.
  const fromTovrin = await openCollectives(driver());
  const row = fromTovrin.find((r) => r.name === 'Ostravine');
  assert.equal(row.status, 'signed in');
  assert.equal(row.detail, 'As Ada Lovelace, with your passkey at 127.0.0.1:47801.');
  assert.deepEqual(row.buttons, ['Open']);
  assert.equal(fromTovrin.find((r) => r.name === 'Tovrin').status, 'open');
  await switchFromDialog(driver(), 'Ostravine', 'Open', own);
  await waitFor(driver(), async () => (await profileTooltip()) === 'Profile: signed in as Ada Lovelace');
  ids = await railIds(driver());
  assert.ok(ids.includes('swap') && ids.includes('pay'), `Ostravine's rail: ${ids}`);
  assert.equal(ids.includes('invite'), false);

  const fromOwn = await openCollectives(driver());
  const partner = fromOwn.find((r) => r.name === 'Tovrin');
  assert.equal(partner.status, 'signed in');
  assert.equal(partner.detail, 'As Ada at Tovrin, with your passkey at 127.0.0.1:47802.');
  assert.deepEqual(partner.buttons, ['Remove', 'Open']);
  await closeDialog(driver());

  // The partner again, through its small logo below the rail's top button: no second sign-in.
  const codes = await signInCodes();
  const logo = await driver().findElement(By.css('.rail [data-collective="tovrin"]'));
  assert.equal(await logo.getAttribute('title'), 'Open Tovrin');
  await reloadsInto(driver(), 'Tovrin', () => logo.click());
  await waitFor(driver(), async () => (await profileTooltip()) === 'Profile: signed in as Ada at Tovrin');
  await waitFor(driver(), async () => !(await railIds(driver())).includes('pay'));
  ids = await railIds(driver());
  assert.equal(ids.includes('magazine'), false);
  assert.ok(ids.includes('invite'), `Tovrin's rail: ${ids}`);
  assert.equal(await signInCodes(), codes);
});

/** Adds the partner collective from the build's own and finds it as it was left. */
async function addTovrinBack() {
  const codes = await signInCodes();
  await openCollectives(driver());
  await switchFromDialog(driver(), 'Tovrin', 'Add', 'Tovrin');
  await waitFor(driver(), async () => (await profileTooltip()) === 'Profile: signed in as Ada at Tovrin');
  await waitFor(driver(), async () => !(await railIds(driver())).includes('pay'));
  const ids = await railIds(driver());
  assert.equal(ids.includes('magazine'), false);
  assert.ok(ids.includes('invite'), `Tovrin's rail: ${ids}`);
  assert.equal(await signInCodes(), codes);
}

const partnerGone = async () => {
  assert.deepEqual(
    (await collectiveRows(driver())).map((r) => [r.name, r.status, r.buttons]),
    [
      ['Ostravine', 'open', []],
      ['Tovrin', null, ['Add']],
    ],
  );
  assert.equal(await script(driver(), `return document.querySelectorAll('.rail [data-collective]').length`), 0);
  // Its token stays in the secret store, and its page data in local storage.
  assert.deepEqual(await invoke(driver(), 'secret_get', { name: TOVRIN_SECRET }), { ok: true, value: tovrin });
};

test('removing the partner collective keeps its data, and adding it again brings it back', async () => {
  assert.ok(tovrin, 'needs the partner collective signed in above');
  // Removed while open: the build's own collective opens.
  await openCollectives(driver());
  await switchFromDialog(driver(), 'Tovrin', 'Remove', own);
  await openCollectives(driver());
  await partnerGone();
  await closeDialog(driver());
  await addTovrinBack();

  // Removed from the build's own collective: gone from the dialog and the rail at once, the page kept.
  await reloadsInto(driver(), own, async () => (await driver().findElement(By.css('.rail [data-collective="vantle"]'))).click());
  await script(driver(), 'window.__vantleSamePage = true');
  await openCollectives(driver());
  await (await driver().findElement(By.xpath(`//*[@role="dialog"]//button[normalize-space()='Remove']`))).click();
  await waitFor(driver(), async () => (await collectiveRows(driver())).find((r) => r.name === 'Tovrin').buttons.includes('Add'));
  await partnerGone();
  assert.equal(await script(driver(), 'return window.__vantleSamePage === true'), true);
  await closeDialog(driver());
  await addTovrinBack();
});
