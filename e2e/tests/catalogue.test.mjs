// The Plugins dialog in the real window: adding and removing a plugin changes
// the rail at once, and an ask is signed with the check-in key (the fake
// verifies the signature) and filed; the same ask again is "already" filed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { startApp, waitFor } from '../lib/harness.mjs';
import { approveGrant, clickText, controlOf, pageReady, railIds, script, signIn } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

let app;
let services;
const control = controlOf('http://127.0.0.1:47801');

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  app = await startApp();
  await pageReady(app.driver);
});

after(async () => {
  await app?.stop();
  await services?.close();
});

const openCatalogue = async () => {
  await app.driver.findElement(By.css('.rail [data-module="plugins"]')).click();
  await waitFor(app.driver, () => script(app.driver, `return !!document.querySelector('[role="dialog"] .catalogue')`));
};

/** Clicks a button in the dialog's row of a plugin. */
const rowButton = (id, label) =>
  script(
    app.driver,
    `const row = [...document.querySelectorAll('[role="dialog"] .kit-row')].find((r) => r.querySelector('[data-plugin="${id}"]'));
     [...row.querySelectorAll('button')].find((b) => b.textContent === '${label}').click();`,
  );

test('adding and removing a plugin changes the rail at once', async () => {
  await openCatalogue();
  assert.match(await script(app.driver, `return document.querySelector('.catalogue-line').textContent`), /^5 of 9 added\./);
  await rowButton('swap', 'Add');
  await rowButton('chat', 'Remove');
  await waitFor(app.driver, async () => {
    const ids = await railIds(app.driver);
    return ids.includes('swap') && !ids.includes('chat');
  });
  assert.match(await script(app.driver, `return document.querySelector('.catalogue-line').textContent`), /^5 of 9 added\./);
  await app.driver.actions().sendKeys('\uE00C').perform(); // Escape
  await waitFor(app.driver, () => script(app.driver, `return !document.querySelector('[role="dialog"]')`));
  assert.equal(await script(app.driver, `return document.activeElement?.getAttribute('data-module')`), 'plugins');
});

test('an ask is signed with the check-in key, verified at the server, and filed once', async () => {
  await signIn(app.driver, control);
  await openCatalogue();
  const ask = async () => {
    await clickText(app.driver, 'Ask for a plugin');
    const title = await app.driver.findElement(By.xpath(`//label[.//span[normalize-space()='What would you call it?']]//input`));
    await title.sendKeys('Room booking');
    const need = await app.driver.findElement(By.css('.catalogue-form textarea'));
    await need.sendKeys('See which rooms we have booked this month.');
  };
  await ask();
  await clickText(app.driver, 'Sign and ask');
  await waitFor(app.driver, () => script(app.driver, `return document.body.textContent.includes('check-ins are off on this computer')`));
  await clickText(app.driver, 'Turn on check-ins and ask');
  await approveGrant(app.driver, control);
  await waitFor(app.driver, () =>
    script(app.driver, `return document.body.textContent.includes('Filed with Ostravine. the stewards decide it, and you can follow it under Asks.')`),
    60000,
  );

  const { checkins } = await control('door');
  const signed = checkins.filter((c) => c.kind === 'ask');
  assert.equal(signed.length, 1);
  assert.equal(signed[0].verified, true);
  // The id the page signed is the one the server names the record by: 'ask:' + its canonical hash.
  assert.equal(signed[0].session, 'ask:UvxxpCfv0zgD1u8uSJGo6y');

  await clickText(app.driver, 'Done');
  await waitFor(app.driver, () => script(app.driver, `return document.body.textContent.includes('Room booking')`));
  await ask();
  await clickText(app.driver, 'Sign and ask');
  await waitFor(app.driver, () => script(app.driver, `return document.body.textContent.includes('You had already asked for exactly this. It is on the list.')`));
});
