// Opens a module of the rail in the real window, installing an optional
// plugin first (the member's installed list, then a reload).
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';

const script = (driver, text, ...args) => driver.executeScript(text, ...args);

export async function pageReady(driver) {
  await waitFor(driver, () => script(driver, `return !!window.__VANTLE_IPC__ && !!document.querySelector('.rail') && !document.querySelector('.intro')`));
}

export async function openModule(driver, id) {
  await pageReady(driver);
  const shown = () => script(driver, `return !!document.querySelector('.rail [data-module="${id}"]')`);
  if (!(await shown())) {
    await script(
      driver,
      `const list = JSON.parse(localStorage.getItem('vantle.installed.v2') || '[]');
       if (!list.includes(arguments[0])) list.push(arguments[0]);
       localStorage.setItem('vantle.installed.v2', JSON.stringify(list));`,
      id,
    );
    await driver.navigate().refresh();
    await pageReady(driver);
    await waitFor(driver, shown);
  }
  await driver.findElement(By.css(`.rail [data-module="${id}"]`)).click();
}

/** Clicks the button with exactly this text inside `scope` (a CSS selector), once it is there and enabled. */
export async function clickButton(driver, scope, name) {
  const xpath = `//button[normalize-space()=${JSON.stringify(name)} and not(@disabled)]`;
  const button = await waitFor(driver, async () => {
    const root = await driver.findElement(By.css(scope));
    const found = await root.findElements(By.xpath(`.${xpath}`));
    return found[0] ?? null;
  });
  await button.click();
}

/** The visible text of the first element matching `selector`, or "". */
export const textOf = (driver, selector) => script(driver, `return document.querySelector(arguments[0])?.innerText ?? ''`, selector);

/**
 * Empties an input or text area so that React's state is empty too. WebDriver's
 * clear() sets the value behind React's back: React keeps the old text and the
 * next keys append to it. The native setter and an input event reach React.
 */
export async function emptyField(driver, field) {
  await script(
    driver,
    `const field = arguments[0];
     const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, '');
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    field,
  );
}

/** Types into the input or text area labelled `label` inside `scope`. */
export async function typeInto(driver, scope, label, value) {
  const field = await waitFor(driver, async () => {
    const root = await driver.findElement(By.css(scope));
    const found = await root.findElements(By.xpath(`.//label[.//span[normalize-space()=${JSON.stringify(label)}]]//*[self::input or self::textarea]`));
    return found[0] ?? null;
  });
  await emptyField(driver, field);
  await field.sendKeys(value);
}
