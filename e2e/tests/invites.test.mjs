// Invites across two copies of the program, each with its own home: the
// inviter sets a role up in the partner collective, copying signs it with the
// check-in key (verified at the fake), and the invitee, signed in on the
// second copy, pastes the link in the profile and arrives in that role.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor } from '../lib/harness.mjs';
import { approveGrant, clickText, controlOf, openCollectives, pageReady, script, signIn, switchFromDialog } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

let services;
let inviter;
let invitee;
const control = controlOf('http://127.0.0.1:47801');

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
});

after(async () => {
  await invitee?.stop();
  await inviter?.stop();
  await services?.close();
});

/** In a copy of the program just started: opens the partner collective and signs in there. */
async function memberOfTovrin(driver, displayName, userId) {
  await pageReady(driver);
  await openCollectives(driver);
  await switchFromDialog(driver, 'Tovrin', 'Add', 'Tovrin');
  await signIn(driver, control, displayName, { userId });
}

const bodyHas = (driver, text) => script(driver, 'return document.body.textContent.includes(arguments[0])', text);

let link;

test('an invite with a role is signed with the check-in key when it is copied', async () => {
  inviter = await startApp();
  const { driver } = inviter;
  await memberOfTovrin(driver, 'Ada Lovelace', 'u-ada');
  await driver.findElement(By.css('.rail [data-module="invite"]')).click();
  // The role picker shows once the partner's roles are read.
  const picker = await waitFor(driver, async () => (await driver.findElements(By.xpath(`//label[.//span[normalize-space()='Role']]//select`)))[0]);
  await driver.findElement(By.xpath(`//label[.//span[normalize-space()="Who you're inviting"]]//input`)).sendKeys('Bea');
  // WebDriver can't click a closed list's option here: pick it as the list itself would.
  await script(
    driver,
    `const [picker] = arguments;
     const option = [...picker.options].find((o) => o.textContent === 'Steward');
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(picker, option.value);
     picker.dispatchEvent(new Event('change', { bubbles: true }));`,
    picker,
  );
  await waitFor(driver, () => bodyHas(driver, 'Signed with your check-in key when you copy'));

  await clickText(driver, 'Copy link');
  await waitFor(driver, () => bodyHas(driver, 'A role on an invite is signed with your check-in key, and check-ins are off on this computer.'));
  // Nothing is copied before the role is signed.
  assert.equal(await script(driver, `return localStorage.getItem('vantle.invited.v1')`), null);
  await clickText(driver, 'Turn on check-ins and copy');
  await approveGrant(driver, control);
  // Copied once signed: the link now names the grant that signed it, and the copy is recorded.
  link = await waitFor(driver, async () => {
    const shown = await script(driver, `return document.querySelector('.invite-message').getAttribute('data-link')`);
    return JSON.parse(Buffer.from(shown.split('#')[1], 'base64url').toString('utf8')).grant ? shown : null;
  }, 60000);
  await waitFor(driver, async () => (await script(driver, `return localStorage.getItem('vantle.invited.v1')`)) !== null);
  assert.equal(await bodyHas(driver, 'The clipboard would not take it.'), false);

  assert.match(link, /^http:\/\/127\.0\.0\.1:47802\/join#[A-Za-z0-9_-]+$/);
  const payload = JSON.parse(Buffer.from(link.split('#')[1], 'base64url').toString('utf8'));
  assert.equal(payload.from, 'Ada Lovelace');
  assert.equal(payload.inst.slug, 'tovrin');
  assert.equal(payload.role, 'steward');
  const { checkins, grants } = await control('door');
  const signed = checkins.filter((c) => c.kind === 'invite');
  assert.equal(signed.length, 1);
  assert.equal(signed[0].verified, true);
  assert.equal(signed[0].grantId, payload.grant);
  assert.equal(grants.find((g) => g.id === payload.grant).userId, 'u-ada');
  assert.match(signed[0].session, /^invite:[0-9a-f]{16}:[A-Za-z0-9_-]{12}$/);
  // The message that "Copy invite" copies carries the same, signed link.
  assert.ok(await bodyHas(driver, `1. Open this link: ${link}`));
  assert.ok(await bodyHas(driver, 'Ada Lovelace set you up as steward, and that is how it comes through.'));
});

test('the invitee, signed in on a second copy, claims the invite in the profile and arrives in its role', async () => {
  assert.ok(link, 'needs the invite copied above');
  // The inviter's copy has done its part; the invitee's is another computer.
  const done = inviter;
  inviter = undefined;
  await done.stop();
  invitee = await startApp();
  const { driver } = invitee;
  await memberOfTovrin(driver, 'Bea', 'u-bea');
  const field = await waitFor(driver, async () => (await driver.findElements(By.css('input[aria-label="Your invite link"]')))[0]);
  const use = await driver.findElement(By.xpath(`//button[normalize-space()='Use it']`));
  assert.equal(await use.isEnabled(), false);

  // Pasted as a whole address, with a stray space around it.
  await field.sendKeys(` ${link} `);
  await use.click();
  await waitFor(driver, () => bodyHas(driver, "Done: you're in as steward."));
  assert.equal(await field.getAttribute('value'), '');

  await field.sendKeys(link.slice(link.indexOf('#')), Key.TAB);
  await use.click();
  await waitFor(driver, () => bodyHas(driver, 'Already done: that invite was used before.'));
});
