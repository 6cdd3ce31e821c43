// The pay screen in the real window, against the fake payment service: every
// wallet call carries the member's session, the card shows in its own
// sandboxed frame with no way back to the program, and an account's payments
// are read when it is chosen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { startApp, waitFor } from '../lib/harness.mjs';
import { openModule, clickButton, typeInto } from '../lib/modules.mjs';
import { controlOf, pageReady, script, signIn, signInStored } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

const control = controlOf('http://127.0.0.1:47801');
let app;
let services;
let session;

const pageText = () => script(app.driver, `return document.querySelector('.kit-page')?.innerText ?? ''`);
const shows = (text) => waitFor(app.driver, async () => (await pageText()).includes(text));

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  app = await startApp();
  await pageReady(app.driver);
  session = await signIn(app.driver, control);
  await signInStored(app.driver, session);
});

after(async () => {
  await app?.stop();
  await services?.close();
});

test('a wallet made through the screen, its card in a sandboxed frame and its payments, each call with the session', async () => {
  await openModule(app.driver, 'pay');
  await typeInto(app.driver, '.kit-page', 'Alias', '@ada');
  await clickButton(app.driver, '.kit-page', 'Connect');
  await shows('No wallet yet');
  await clickButton(app.driver, '.kit-page', 'Create wallet');
  await shows('···· 4242');

  await clickButton(app.driver, '.kit-page', 'Reveal card');
  const frame = await waitFor(app.driver, () =>
    script(app.driver, `const f = document.querySelector('iframe[title="Card details"]');
      return f && { src: f.getAttribute('src'), sandbox: f.getAttribute('sandbox'), height: f.getBoundingClientRect().height };`),
  );
  assert.equal(frame.src, `http://127.0.0.1:47802/card-frame?card=${encodeURIComponent('urn:tovrin:card:ada')}`);
  assert.equal(frame.sandbox, 'allow-scripts allow-same-origin');
  assert.equal(frame.height, 230);
  await app.driver.switchTo().frame(await app.driver.findElement(By.css('iframe[title="Card details"]')));
  try {
    await waitFor(app.driver, async () => (await script(app.driver, 'return document.body?.innerText ?? ""')) === 'Card 4242');
    // The card's page has no bridge, and the program's page is out of its reach.
    const reach = await script(app.driver, `let parent;
      try { parent = typeof window.top.__VANTLE_IPC__; } catch (e) { parent = 'blocked'; }
      return { own: typeof window.__VANTLE_IPC__, parent };`);
    assert.deepEqual(reach, { own: 'undefined', parent: 'blocked' });
  } finally {
    await app.driver.switchTo().defaultContent();
  }

  await app.driver.findElement(By.css('.pay-account')).click();
  await shows('Coffee at the hall');

  const calls = (await control('log')).filter((r) => r.path.startsWith('/api/wallet/'));
  assert.deepEqual(
    [...new Set(calls.map((r) => r.path))].sort(),
    ['/api/wallet/balance', '/api/wallet/card', '/api/wallet/init', '/api/wallet/transactions'],
  );
  for (const call of calls) {
    assert.equal(call.headers['x-tovrin-session'], session, `${call.path} without the session`);
    assert.deepEqual({ method: call.method, alias: call.body.alias ?? 'ada' }, { method: 'POST', alias: 'ada' });
  }
});
