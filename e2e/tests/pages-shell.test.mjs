// The page shell in the real window: the first run of the default edition,
// feedback to the (fake) edition service, and screenshots of the look.
// The test build points the services at 127.0.0.1:47801/47802, where the fake listens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, waitFor } from '../lib/harness.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

let app;
let services;
const maker = 'http://127.0.0.1:47801';
const shots = path.join(process.env.VANTLE_BUILD_DIR ?? '/tmp', 'e2e-artifacts', 'pages');

const control = (route, body) =>
  fetch(`${maker}/__control/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());

// The X server's own picture of the window (the web view's snapshot call
// stalls without compositing under Xvfb), taken once the page has drawn a
// frame and two pictures in a row agree. It is a record, not a check: a
// window still moving (a pulsing badge) keeps its last picture.
async function screenshot(name) {
  mkdirSync(shots, { recursive: true });
  const { x, y, width, height } = await app.driver.manage().window().getRect();
  await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  const grab = () => execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', 'png:-'], { maxBuffer: 64 << 20 });
  let picture = grab();
  await waitFor(app.driver, () => {
    const next = grab();
    const same = next.equals(picture);
    picture = next;
    return same;
  }, 5000).catch(() => {});
  writeFileSync(path.join(shots, `${name}.png`), picture);
}

async function resize(width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await waitFor(app.driver, () => app.driver.executeScript(`return window.innerWidth === ${width} || window.outerWidth === ${width}`));
}

const railIds = () =>
  app.driver.executeScript(`return [...document.querySelectorAll('.rail [data-module]')].map((b) => b.dataset.module)`);
const click = (css) => app.driver.findElement(By.css(css)).click();

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  app = await startApp();
  // The intro plays once per session; wait for it to leave.
  await waitFor(app.driver, () => app.driver.executeScript(`return !!document.querySelector('.rail') && !document.querySelector('.intro')`));
});

after(async () => {
  await app?.stop();
  await services?.close();
});

test('first run of the default edition: the rail in order, the agent open', async () => {
  const ids = await railIds();
  assert.deepEqual(ids.slice(0, 8), ['collective', 'notes', 'agent', 'meet', 'chat', 'pay', 'journal', 'plugins']);
  assert.deepEqual(ids.slice(-2), ['settings', 'identity']);
  const open = await app.driver.executeScript(`return document.querySelector('.panel-area').dataset.module`);
  assert.equal(open, 'agent');
  await resize(1180, 800);
  await screenshot('light-1180x800');
});

/** The open feedback card's text box; the card's code loads on the first press. */
async function feedbackBox() {
  await waitFor(app.driver, () => app.driver.executeScript(`return !!document.querySelector('.feedback-card textarea')`));
  return app.driver.findElement(By.css('.feedback-card textarea'));
}

test('feedback reaches the service; a 500 keeps the text with its message', async () => {
  await control('reset', {});
  await click('.feedback-bar button');
  const box = await feedbackBox();
  await box.sendKeys('The rail could show unread counts');
  await click('.feedback-foot button');
  await waitFor(app.driver, async () => (await control('log')).some((r) => r.path === '/api/vantle/feedback'));
  const [post] = (await control('log')).filter((r) => r.path === '/api/vantle/feedback');
  assert.equal(post.method, 'POST');
  assert.equal(post.body.plugin, 'agent');
  assert.equal(post.body.text, 'The rail could show unread counts');
  assert.equal(post.body.version, '0.7.6');
  assert.deepEqual(post.body.instance, { slug: 'ostravine', name: 'Ostravine' });
  await waitFor(app.driver, () => app.driver.executeScript(`return !!document.body.textContent.includes('Sent. Thank you.')`));

  // The card closes after a moment; open it again and fail this time.
  await waitFor(app.driver, () => app.driver.executeScript(`return !document.querySelector('.feedback-card')`));
  await control('script', { path: '/api/vantle/feedback', status: 500, body: { error: 'down' }, times: 1 });
  await click('.feedback-bar button');
  const again = await feedbackBox();
  await again.sendKeys('Second try');
  await click('.feedback-foot button');
  await waitFor(app.driver, () =>
    app.driver.executeScript(`return document.body.textContent.includes("Couldn't send. Check your connection and try again.")`),
  );
  assert.equal(await again.getAttribute('value'), 'Second try');
});

test('dark settings, and the bottom bar at 720 pixels', async () => {
  await click('.rail [data-module="settings"]');
  await app.driver.findElement(By.xpath(`//button[@role='radio' and text()='Dark']`)).click();
  const theme = await app.driver.executeScript(`return document.documentElement.dataset.theme`);
  assert.equal(theme, 'dark');
  await screenshot('dark-1180x800');

  await app.driver.findElement(By.xpath(`//button[@role='radio' and text()='Light']`)).click();
  await click('.rail [data-module="agent"]');
  await resize(720, 800);
  const railBox = await app.driver.executeScript(`const r = document.querySelector('.rail').getBoundingClientRect(); return [r.top, r.bottom, window.innerHeight]`);
  assert.ok(railBox[0] > railBox[2] / 2, `the rail should run along the bottom: ${railBox}`);
  await screenshot('light-720x800');
});

test('a second collective keeps its own storage; switching back shows the build collective', async () => {
  await app.driver.executeScript(`
    localStorage.setItem('vantle.collectives.v1', JSON.stringify(['tovrin']));
    localStorage.setItem('vantle.collective.v1', JSON.stringify('tovrin'));`);
  await app.driver.navigate().refresh();
  await waitFor(app.driver, () => app.driver.executeScript(`return !!document.querySelector('.rail [data-module="magazine"]')`));
  const ids = await railIds();
  assert.deepEqual(ids.slice(0, 9), ['collective', 'notes', 'agent', 'meet', 'chat', 'pay', 'magazine', 'invite', 'plugins']);
  const state = await app.driver.executeScript(`
    const keys = Object.keys(localStorage);
    return { scoped: keys.includes('vantle@tovrin.installed.v2'), heading: document.querySelector('h1').textContent,
             intro: !!document.querySelector('.intro') };`);
  assert.deepEqual(state, { scoped: true, heading: 'Talk to Tovrin', intro: false });

  // The build collective's own list is still there, untouched.
  // (Property access is not redirected, so it reads the raw key.)
  const own = await app.driver.executeScript(`return JSON.parse(localStorage['vantle.installed.v2'] ?? 'null')`);
  assert.ok(Array.isArray(own) && own.includes('journal'), `own list: ${own}`);

  await app.driver.executeScript(`localStorage.setItem('vantle.collective.v1', JSON.stringify('vantle'))`);
  await app.driver.navigate().refresh();
  await waitFor(app.driver, () => app.driver.executeScript(`return !!document.querySelector('.rail [data-module="journal"]')`));
  assert.equal(await app.driver.executeScript(`return document.querySelector('h1').textContent`), 'Talk to Ostravine');
});
