// The page shell as a new member meets it, in the real window: painted at once
// while the web-font host stays silent, every fixed rail entry in view at the
// narrowest window with every plugin added, the plugin dialog's keyboard
// rules, panel headers of one height, and the sign-in card in plain words
// when the services are down. The test build points the services (and the
// font style sheet) at 127.0.0.1:47801/47802, where the fake listens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor } from '../lib/harness.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

let app;
let services;
const maker = 'http://127.0.0.1:47801';
const shots = path.join(process.env.VANTLE_BUILD_DIR ?? '/tmp', 'e2e-artifacts', 'first-meeting');
// Longer than the page waits for its fonts, so the sheet is given up on while
// the host is still silent.
const SILENT_MS = 9000;
// How long the page waits for the font sheet (pages/src/look/fonts.ts).
const FONT_GIVE_UP_MS = 4000;

const control = (route, body) =>
  fetch(`${maker}/__control/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
const script = (text, ...args) => app.driver.executeScript(text, ...args);
const click = (css) => app.driver.findElement(By.css(css)).click();

// The X server's own picture of the window (the web view's snapshot call
// stalls without compositing under Xvfb).
async function screenshot(name) {
  mkdirSync(shots, { recursive: true });
  const { x, y, width, height } = await app.driver.manage().window().getRect();
  const file = path.join(shots, `${name}.png`);
  execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', file]);
  return { file, x, y };
}

/** The share of dark pixels in a rectangle of a screenshot: text drawn there shows as more than none. */
function inkIn(file, { left, top, width, height }) {
  const crop = `${Math.max(1, Math.round(width))}x${Math.max(1, Math.round(height))}+${Math.round(left)}+${Math.round(top)}`;
  const white = execFileSync('convert', [file, '-crop', crop, '+repage', '-colorspace', 'Gray', '-threshold', '60%', '-format', '%[fx:mean]', 'info:']);
  return 1 - Number(String(white));
}

async function resize(width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await waitFor(app.driver, () => script(`return window.innerWidth === ${width} && window.innerHeight === ${height}`));
}

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  await control('script', { method: 'GET', path: '/fonts.css', status: 200, body: '', type: 'text/css', delayMs: SILENT_MS });
  app = await startApp();
});

after(async () => {
  await app?.stop();
  await services?.close();
});

test('with the web-font host silent the page paints at once in the system fonts', async () => {
  const fcp = await waitFor(app.driver, () =>
    script(`return performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null`),
  );
  // The sheet was asked for, and was given up on while its host still said nothing.
  const asked = (await control('log')).filter((r) => r.path === '/fonts.css');
  assert.equal(asked.length, 1);
  // Had the sheet held the paint, the paint would have come only once the page
  // gave up on it (or the sheet came): so the paint must come before that,
  // however slow a busy machine makes both. Same machine, same clock.
  const paintedAt = (await script('return performance.timeOrigin')) + fcp;
  assert.ok(
    paintedAt < asked[0].at + FONT_GIVE_UP_MS,
    `first contentful paint ${Math.round(paintedAt - asked[0].at)} ms after the font sheet was asked for`,
  );
  await waitFor(app.driver, () => script(`return !document.querySelector('link[data-fonts]') && !document.querySelector('.intro')`));

  // The rail's labels are really on the screen, not only in the document.
  await resize(1180, 800);
  const label = await script(`const r = document.querySelector('.rail [data-module="notes"] .rail-label').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height }`);
  // The X server may show the page's last paint a little after the page has made it: look again until then.
  let ink = 0;
  await waitFor(app.driver, async () => (ink = inkIn((await screenshot('fonts-silent')).file, label)) > 0.03, 15000).catch(() => {});
  assert.ok(ink > 0.03, `the Notes label should be drawn (dark share ${ink})`);
});

test('at 720 x 800 with every plugin added, the collective, Settings and Profile stay in view', async () => {
  const all = await script(`return JSON.stringify(${JSON.stringify(['agent', 'watch', 'meet', 'chat', 'pay', 'swap', 'exchange', 'journal', 'onchain'])})`);
  await script(`localStorage.setItem('vantle.installed.v2', arguments[0])`, all);
  await app.driver.navigate().refresh();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail [data-module="onchain"]')`));
  await resize(720, 800);
  const boxes = await script(`
    const box = (id) => { const r = document.querySelector('.rail [data-module="' + id + '"]').getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
    return { window: [innerWidth, innerHeight], entries: ['collective', 'notes', 'plugins', 'settings', 'identity'].map((id) => [id, box(id)]),
             rail: document.querySelectorAll('.rail [data-module]').length, scrollbar: document.documentElement.scrollWidth > innerWidth };`);
  assert.ok(boxes.rail > 10, `rail entries: ${boxes.rail}`);
  const [w, h] = boxes.window;
  for (const [id, r] of boxes.entries) {
    assert.ok(r.left >= 0 && r.right <= w && r.top >= 0 && r.bottom <= h && r.right - r.left > 20, `${id} should be inside the window: ${JSON.stringify(r)}`);
  }
  assert.equal(boxes.scrollbar, false, 'the page should not scroll sideways');
  // The last plugin can be brought into view: the plugin strip scrolls, nothing is cut off for good.
  await script(`document.querySelector('.rail [data-module="onchain"]').focus()`);
  const onchain = await script(`const r = document.querySelector('.rail [data-module="onchain"]').getBoundingClientRect();
    const s = document.querySelector('.rail-plugins').getBoundingClientRect(); return r.left >= s.left - 1 && r.right <= s.right + 1`);
  assert.equal(onchain, true);
  // The bar says where more entries lie (an arrow on that side), and no label is cut.
  const bar = () =>
    script(`const strip = document.querySelector('.rail-plugins');
      const arrow = (side) => getComputedStyle(document.querySelector('.rail-more[data-side="' + side + '"]')).visibility === 'visible';
      const cut = [...document.querySelectorAll('.rail .rail-label')].filter((l) => l.offsetWidth > 0 &&
        (l.scrollWidth > l.clientWidth + 1 || l.scrollHeight > l.clientHeight + 1)).map((l) => l.textContent);
      return { before: arrow('before'), after: arrow('after'), cut, atEnd: strip.scrollLeft + strip.clientWidth >= strip.scrollWidth - 1 };`);
  await script(`document.querySelector('.rail-plugins').scrollLeft = 0`);
  await waitFor(app.driver, async () => !(await bar()).before);
  assert.deepEqual(await bar(), { before: false, after: true, cut: [], atEnd: false });
  await script(`document.querySelector('.rail-more[data-side="after"]').click()`);
  await waitFor(app.driver, async () => (await bar()).before);
  await script(`const s = document.querySelector('.rail-plugins'); s.scrollLeft = s.scrollWidth`);
  await waitFor(app.driver, async () => !(await bar()).after);
  assert.deepEqual(await bar(), { before: true, after: false, cut: [], atEnd: true });
  await screenshot('rail-720x800');
  await resize(1180, 800);
});

test('the plugin dialog takes the focus, keeps Tab inside, closes on Escape and hands the focus back', async () => {
  const opener = await app.driver.findElement(By.css('.rail [data-module="plugins"]'));
  await script(`arguments[0].focus()`, opener);
  await opener.sendKeys(Key.ENTER);
  await waitFor(app.driver, () => script(`return !!document.querySelector('[role="dialog"]')`));
  const inside = () => script(`return document.querySelector('[role="dialog"]').contains(document.activeElement)`);
  assert.equal(await inside(), true);
  const count = await script(`return document.querySelectorAll('[role="dialog"] button').length`);
  const actions = app.driver.actions({ async: true });
  for (let i = 0; i < count + 2; i += 1) await actions.sendKeys(Key.TAB).perform();
  assert.equal(await inside(), true, 'Tab should stay in the dialog');
  for (let i = 0; i < 3; i += 1) await actions.keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  assert.equal(await inside(), true, 'Shift+Tab should stay in the dialog');
  await actions.sendKeys(Key.ESCAPE).perform();
  await waitFor(app.driver, () => script(`return !document.querySelector('[role="dialog"]')`));
  assert.equal(await script(`return document.activeElement?.dataset.module`), 'plugins');
});

test('from the keyboard: the first Tab stop skips to the panel, and every control reached shows the focus ring', async () => {
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail') && !document.querySelector('.intro')`));
  await click('.rail [data-module="notes"]');
  await app.driver.findElement(By.css('textarea[aria-label="Note"]'));
  await script(`document.activeElement?.blur(); window.scrollTo(0, 0)`);
  // A fresh sequence for each key: a sequence keeps what it was given and sends it all again.
  const press = (key) => app.driver.actions({ async: true }).sendKeys(key).perform();
  // The focused control, and whether it (or the box it sits borderless in) shows the ring.
  const focused = () =>
    script(`const el = document.activeElement;
      const ring = (e) => { const s = getComputedStyle(e); return s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2; };
      return { name: (el.getAttribute('aria-label') || el.textContent.trim() || el.tagName).slice(0, 40),
               ring: ring(el) || (!!el.parentElement && ring(el.parentElement)), inPanel: !!el.closest('.panel-main') };`);
  await press(Key.TAB);
  assert.deepEqual(await focused(), { name: 'Skip to the panel', ring: true, inPanel: false });
  await press(Key.ENTER);
  // Every control of the panel, in Tab order, until the focus leaves it.
  const walk = async () => {
    const seen = [];
    for (let i = 0; i < 80; i += 1) {
      await press(Key.TAB);
      const now = await focused();
      if (!now.inPanel) break;
      seen.push(now);
    }
    return seen;
  };
  const notes = await walk();
  // The panel's own controls came first, Tags and People among them, each with its ring.
  const names = notes.map((f) => f.name);
  assert.ok(names.includes('Tags') && names.includes('People'), JSON.stringify(names));
  assert.deepEqual(notes.filter((f) => !f.ring), []);
  // Settings has the other kinds of control: switches, colour pickers, a slider, text fields.
  await click('.rail [data-module="settings"]');
  await app.driver.findElement(By.xpath(`//button[@role='radio' and text()='Light']`));
  await script(`document.getElementById('panel').focus()`);
  const settings = await walk();
  assert.ok(settings.length > 5, JSON.stringify(settings));
  assert.deepEqual(settings.filter((f) => !f.ring), []);
});

test('panel headers have one height with or without an eyebrow and a lede', async () => {
  // Measured above any extra row a panel adds under its header (tabs, for one).
  const heights = [];
  for (const id of ['agent', 'notes', 'settings', 'identity']) {
    await click(`.rail [data-module="${id}"]`);
    // A panel's code may load when it is first opened: its header shows a moment after the switch.
    await waitFor(app.driver, () => script(`return document.querySelector('.panel-area').dataset.module === arguments[0] && !!document.querySelector('.kit-header-main')`, id));
    heights.push([id, await script(`return document.querySelector('.kit-header-main').getBoundingClientRect().height`)]);
  }
  const [, first] = heights[0];
  for (const [id, h] of heights) assert.ok(Math.abs(h - first) < 1, `header heights differ: ${JSON.stringify(heights)} (${id})`);
});

test('the sign-in card says in plain words that the sign-in service is out of reach', async () => {
  await services.close();
  services = null;
  await click('.rail [data-module="identity"]');
  await app.driver.findElement(By.xpath(`//button[normalize-space()='Sign in with your passkey']`)).click();
  const text = await waitFor(app.driver, () => script(`return document.querySelector('.kit-notice[role="alert"]')?.textContent`));
  assert.equal(text, "Couldn't reach the sign-in service. Check your connection and try again.");
  await screenshot('sign-in-unreachable');
});
