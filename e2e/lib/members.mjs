// Steps the member takes in the real window that several tests share: signing
// in through the fake door, and approving check-ins when the page asks.
import { By } from 'selenium-webdriver';
import { invoke, pageGlobal, waitFor } from './harness.mjs';

export function controlOf(base) {
  return (route, body) =>
    fetch(`${base}/__control/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
}

export const script = (driver, text, ...args) => driver.executeScript(text, ...args);

/** Waits for the page shell to be up (past the intro). */
export async function pageReady(driver) {
  await waitFor(driver, () => script(driver, `return !!window.__VANTLE_IPC__ && !!document.querySelector('.rail') && !document.querySelector('.intro')`));
}

export const railIds = (driver) =>
  script(driver, `return [...document.querySelectorAll('.rail [data-module]')].map((b) => b.getAttribute('data-module'))`);

export const clickText = async (driver, text, tag = 'button') =>
  (await driver.findElement(By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`))).click();

/** Signs in from the profile through the door (`approval` adds to the door's approval, e.g. a userId); answers the session token. */
export async function signIn(driver, control, displayName = 'Ada Lovelace', approval = {}) {
  await driver.findElement(By.css('.rail [data-module="identity"]')).click();
  await clickText(driver, 'Sign in with your passkey');
  const shown = await waitFor(driver, () => script(driver, `return document.querySelector('.kit-code')?.textContent`));
  const { session } = await control('approve', { code: shown.replace('-', ''), displayName, ...approval });
  await waitFor(driver, async () => (await script(driver, `return document.querySelector('.rail [data-module="identity"]').title`)) === `Profile: signed in as ${displayName}`);
  return session;
}

/** Approves the newest waiting check-in grant once the page has asked for one. */
export async function approveGrant(driver, control) {
  const code = await waitFor(driver, async () => (await control('door')).pairings.filter((p) => p.kind === 'grant' && p.status === 'pending').at(-1)?.code, 60000);
  await control('approve', { code });
}

/**
 * Turns check-ins on from the page with `session` and approves the grant at the
 * fake door. A turn-on that ends before it has asked the door (a secret store
 * that refused the key, a door out of reach) fails here at once with the
 * page's own reason, rather than as a long wait for a grant that never comes.
 */
export async function turnOnCheckIns(driver, control, session) {
  await pageGlobal(driver, '__vantleCheckIns');
  await script(
    driver,
    `window.__checkInsOn = null;
     window.__vantleCheckIns.turnOnCheckIns(arguments[0]).then(() => { window.__checkInsOn = 'on'; }, (e) => { window.__checkInsOn = String((e && e.message) || e); });`,
    session,
  );
  const outcome = () => script(driver, 'return window.__checkInsOn');
  const asked = await waitFor(driver, async () => {
    const code = (await control('door')).pairings.filter((p) => p.kind === 'grant' && p.status === 'pending').at(-1)?.code;
    if (code) return { code };
    const ended = await outcome();
    return ended ? { ended } : null;
  }, 60000).catch(async (error) => {
    // Still running and no grant asked for: say how far the page got.
    const starts = (await control('log')).filter((r) => r.path.endsWith('/grant-start')).length;
    throw new Error(`${error.message}; the page is still turning check-ins on and has sent ${starts} grant-start request(s)`);
  });
  if (asked.ended) throw new Error(`turning on check-ins ended before the door was asked: ${asked.ended}`);
  await control('approve', { code: asked.code });
  const ended = await waitFor(driver, outcome, 60000);
  if (ended !== 'on') throw new Error(`turning on check-ins failed: ${ended}`);
}

/**
 * Waits until a sign-in has reached the computer's stores: the record in local
 * storage and the token in the secret store (written after the render that
 * shows the member signed in). `secretPrefix` is "collective@<id>." while
 * another collective than the build's own is open.
 */
export async function signInStored(driver, session, secretPrefix = '') {
  await waitFor(driver, async () => JSON.parse((await script(driver, `return localStorage.getItem('vantle.identity.v1')`)) ?? '{}').signedIn === true);
  await waitFor(driver, async () => (await invoke(driver, 'secret_get', { name: `${secretPrefix}key.identity.session` })).value === session);
}

/** Opens the Plugins dialog from the rail. */
export async function openCatalogue(driver) {
  await driver.findElement(By.css('.rail [data-module="plugins"]')).click();
  await waitFor(driver, () => script(driver, `return !!document.querySelector('[role="dialog"] .catalogue')`));
}

/** Clicks "Add" or "Remove" in the Plugins dialog's row of a plugin and waits for the rail to follow. */
export async function changePlugin(driver, id, label) {
  await script(
    driver,
    `const row = [...document.querySelectorAll('[role="dialog"] .kit-row')].find((r) => r.querySelector('[data-plugin="' + arguments[0] + '"]'));
     [...row.querySelectorAll('button')].find((b) => b.textContent === arguments[1]).click();`,
    id,
    label,
  );
  await waitFor(driver, async () => (await railIds(driver)).includes(id) === (label === 'Add'));
}

/** Closes the dialog on top with Escape. */
export async function closeDialog(driver) {
  await driver.actions().sendKeys('\uE00C').perform();
  await waitFor(driver, () => script(driver, `return !document.querySelector('[role="dialog"]')`));
}

/** The name the rail's top button carries: the open collective's (or its look's). */
export const collectiveName = (driver) => script(driver, `return document.querySelector('.rail [data-module="collective"]')?.getAttribute('aria-label') ?? null`);

/** Opens the Collectives dialog from the rail's top button; answers its rows. */
export async function openCollectives(driver) {
  await driver.findElement(By.css('.rail [data-module="collective"]')).click();
  await waitFor(driver, () => script(driver, `return !!document.querySelector('[role="dialog"] .kit-row')`));
  return collectiveRows(driver);
}

/** The Collectives dialog's rows: {name, status, detail, buttons}. */
export const collectiveRows = (driver) =>
  script(
    driver,
    `return [...document.querySelectorAll('[role="dialog"] .kit-row')].map((r) => ({
       name: r.querySelector('.kit-row-title > span').textContent,
       status: r.querySelector('.kit-row-title > span + *')?.textContent ?? null,
       detail: r.querySelector('.kit-row-detail')?.textContent ?? '',
       buttons: [...r.querySelectorAll('button')].map((b) => b.textContent),
     }))`,
  );

/**
 * Clicks a button of a collective's row in the open Collectives dialog, which
 * reloads the page into `opens` (the name on the rail's top button); waits for it.
 */
export async function switchFromDialog(driver, row, label, opens) {
  const button = await driver.findElement(
    By.xpath(`//*[@role="dialog"]//div[@class="kit-row"][.//div[@class="kit-row-title"]/span[normalize-space()=${JSON.stringify(row)}]]//button[normalize-space()=${JSON.stringify(label)}]`),
  );
  await reloadsInto(driver, opens, () => button.click());
}

/** Runs `act`, which reloads the page into another collective, and waits until that page is up. */
export async function reloadsInto(driver, opens, act) {
  await script(driver, 'window.__vantleBeforeSwitch = true');
  await act();
  await waitFor(driver, () => script(driver, 'return !window.__vantleBeforeSwitch'));
  await pageReady(driver);
  await waitFor(driver, async () => (await collectiveName(driver)) === opens);
}
