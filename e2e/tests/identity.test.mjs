// Identity in the real window: signing in through the (fake) door, the token
// kept in the real secret store across a reload, and a check-in signed by the
// web view's own Ed25519 that verifies against the key it sent for approval.
// The test build points the services at 127.0.0.1:47801/47802, where the fake listens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createPublicKey, verify } from 'node:crypto';
import { By } from 'selenium-webdriver';
import { startApp, waitFor, invoke, inPage, pageGlobal } from '../lib/harness.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { participationText } from '../../tests/fakes/edition-services/door.mjs';

let app;
let services;
const maker = 'http://127.0.0.1:47801';

const control = (route, body) =>
  fetch(`${maker}/__control/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
const requests = async (call) => (await control('log')).filter((r) => r.path === `/api/sarnic/app/pair/${call}`);
const script = (text, ...args) => app.driver.executeScript(text, ...args);
const profileTooltip = () => script(`return document.querySelector('.rail [data-module="identity"]').title`);

async function pageReady() {
  await waitFor(app.driver, () => script(`return !!window.__VANTLE_IPC__ && !!document.querySelector('.rail') && !document.querySelector('.intro')`));
}

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  app = await startApp();
  await pageReady();
});

after(async () => {
  await app?.stop();
  await services?.close();
});

let session;

test('signing in through the door shows the member signed in, also after a reload', async () => {
  assert.equal(await profileTooltip(), 'Profile: sign in to Ostravine');
  await app.driver.findElement(By.css('.rail [data-module="identity"]')).click();
  await app.driver.findElement(By.xpath(`//button[normalize-space()='Sign in with your passkey']`)).click();
  const shown = await waitFor(app.driver, () => script(`return document.querySelector('.kit-code')?.textContent`));
  const code = shown.replace('-', '');
  assert.match(shown, /^.{4}-.+$/);
  const [start] = await requests('start');
  assert.deepEqual(start.body, { app: 'vantle' });

  ({ session } = await control('approve', { code, displayName: 'Ada Lovelace' }));
  await waitFor(app.driver, async () => (await profileTooltip()) === 'Profile: signed in as Ada Lovelace');

  // The token is in the desktop's secret store; local storage holds no trace of it.
  // The record is written just after the render that shows the name: wait for it too.
  const record = await waitFor(app.driver, async () => {
    const stored = JSON.parse((await script(`return localStorage.getItem('vantle.identity.v1')`)) ?? 'null');
    return stored?.signedIn ? stored : null;
  });
  assert.equal(record.handle, 'Ada Lovelace');
  assert.equal(JSON.stringify(record).includes(session), false);
  assert.deepEqual(await invoke(app.driver, 'secret_get', { name: 'key.identity.session' }), { ok: true, value: session });

  await app.driver.navigate().refresh();
  await pageReady();
  await waitFor(app.driver, async () => (await profileTooltip()) === 'Profile: signed in as Ada Lovelace');
  await waitFor(app.driver, async () => (await requests('whoami')).some((r) => r.body.session === session));
});

test('a check-in signed in the web view verifies against the key it sent for approval', async () => {
  assert.ok(session, 'needs the sign-in above');
  await pageGlobal(app.driver, '__vantleCheckIns');
  await inPage(
    app.driver,
    `window.__approval = window.__vantleCheckIns.turnOnCheckIns(args[0]).then(() => 'on', (e) => e.message);
     window.__approval.then((outcome) => { window.__approvalOutcome = outcome; });`,
    session,
  );
  const code = await waitFor(app.driver, async () => {
    // A turn-on that fails before asking for approval says why at once.
    const early = await app.driver.executeScript('return window.__approvalOutcome');
    if (early && early !== 'on') throw new Error(`turning on check-ins failed: ${early}`);
    return (await control('door')).pairings.find((p) => p.kind === 'grant' && p.status === 'pending')?.code;
  }, 60000);
  await control('approve', { code });
  const approval = await inPage(app.driver, `return await window.__approval;`);
  assert.deepEqual(approval, { ok: true, value: 'on' });

  const chat = '!e2e:127.0.0.1';
  const result = await inPage(
    app.driver,
    `const c = window.__vantleCheckIns;
     return c.checkIn('chat', 'chat:' + args[0] + '@' + new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/London' }).format(new Date()));`,
    chat,
  );
  assert.deepEqual(result, { ok: true, value: { status: 'recorded' } });

  const [grantStart] = await requests('grant-start');
  const [participate] = await requests('participate');
  const { grants } = await control('door');
  const grant = grants.find((g) => g.id === participate.body.grantId);
  const publicKey = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: grantStart.body.key }, format: 'jwk' });
  const text = participationText(grant, participate.body);
  assert.equal(text.split('\n').length, 6);
  assert.equal(verify(null, Buffer.from(text), publicKey, Buffer.from(participate.body.sig, 'base64url')), true);

  const stored = await invoke(app.driver, 'secret_get', { name: 'app.0.7.6.participation.key' });
  assert.equal(JSON.parse(stored.value).pub, grantStart.body.key);
});

test('signing out forgets the token and the check-in key and revokes the grant', async () => {
  await app.driver.findElement(By.css('.rail [data-module="identity"]')).click();
  await app.driver.findElement(By.xpath(`//button[normalize-space()='Sign out']`)).click();
  await waitFor(app.driver, async () => (await profileTooltip()) === 'Profile: sign in to Ostravine');
  await waitFor(app.driver, async () => (await requests('grant-revoke')).length === 1);
  await waitFor(app.driver, async () => (await invoke(app.driver, 'secret_get', { name: 'key.identity.session' })).value === null);
  assert.deepEqual(await invoke(app.driver, 'secret_get', { name: 'app.0.7.6.participation.key' }), { ok: true, value: null });
});
