// Steps the member takes in the real window that several tests share: signing
// in through the fake door, and approving check-ins when the page asks.
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';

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

/** Signs in from the profile through the door; answers the session token. */
export async function signIn(driver, control, displayName = 'Ada Lovelace') {
  await driver.findElement(By.css('.rail [data-module="identity"]')).click();
  await clickText(driver, 'Sign in with your passkey');
  const shown = await waitFor(driver, () => script(driver, `return document.querySelector('.kit-code')?.textContent`));
  const { session } = await control('approve', { code: shown.replace('-', ''), displayName });
  await waitFor(driver, async () => (await script(driver, `return document.querySelector('.rail [data-module="identity"]').title`)) === `Profile: signed in as ${displayName}`);
  return session;
}

/** Approves the newest waiting check-in grant once the page has asked for one. */
export async function approveGrant(driver, control) {
  const code = await waitFor(driver, async () => (await control('door')).pairings.filter((p) => p.kind === 'grant' && p.status === 'pending').at(-1)?.code, 60000);
  await control('approve', { code });
}
