// Weekly sessions and the partner channel in the real window: the call opens
// the stand-in call room in a sandboxed frame with the ticket from the fake
// door and records attendance as a verified check-in; the channel frame hears
// its own frame and no other window or origin.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { startApp, waitFor } from '../lib/harness.mjs';
import { controlOf, signIn, signInStored, turnOnCheckIns } from '../lib/members.mjs';
import { openModule, pageReady, clickButton } from '../lib/modules.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { NGINX_503 } from '../../tests/fakes/misbehaving/standin.mjs';

let app;
let services;
const maker = 'http://127.0.0.1:47801';

const control = controlOf(maker);
const script = (text, ...args) => app.driver.executeScript(text, ...args);
const until = (check, ms) => waitFor(app.driver, check, ms);
const londonDate = () => new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/London' }).format(new Date());

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  app = await startApp();
  await pageReady(app.driver);
  // Signed in through the door, with check-ins on.
  const session = await signIn(app.driver, control);
  await signInStored(app.driver, session);
  await turnOnCheckIns(app.driver, control, session);
});

after(async () => {
  await app?.stop();
  await services?.close();
});

test('joining opens the stand-in call room with the ticket and records attendance', async () => {
  await openModule(app.driver, 'meet');
  // This web engine has no WebRTC; stand in for one that has, so the frame path runs
  // (set once the panel is open, as opening a module may reload the page).
  await script('window.RTCPeerConnection = function RTCPeerConnection() {};');
  await until(async () => (await script(`return document.querySelector('.meet-next')?.innerText ?? ''`)).includes('S13 · next'));
  await clickButton(app.driver, '.meet-next', 'Join the Sarnic Sessions');

  const frame = await until(() => script(`const f = document.querySelector('iframe.meet-call-frame');
    return f && { title: f.title, src: f.getAttribute('src'), sandbox: f.getAttribute('sandbox'), allow: f.getAttribute('allow') };`));
  assert.equal(frame.title, 'S13 · Sarnic Sessions');
  assert.equal(frame.src.split('#')[0], 'http://127.0.0.1:47801/sarnic-stand-in?jwt=jwt-u-ada');
  assert.match(frame.src, /#config\.disableDeepLinking=true&/);
  assert.equal(frame.sandbox, 'allow-scripts allow-same-origin allow-forms');
  assert.equal(frame.allow, 'camera; microphone; display-capture; autoplay; clipboard-write; fullscreen');
  await until(async () => (await control('log')).some((r) => r.path === '/sarnic-stand-in' && r.query === '?jwt=jwt-u-ada'));

  const checkin = await until(async () => (await control('door')).checkins.find((c) => c.kind === 'meet'));
  assert.equal(checkin.session, `meet:sarnic-sessions@${londonDate()}`);
  assert.equal(checkin.verified, true);

  await clickButton(app.driver, '.meet-call', 'Leave the call');
  await until(() => script(`return !!document.querySelector('.meet-next')`));
});

test("a channel host that answers its own error page shows our sentence, and Try again the channel once it is well", async () => {
  // The host's page is asked for once, by the check: the frame loads only a page the check found well.
  await control('script', { host: 'partner', method: 'GET', path: '/watch/', status: 503, body: NGINX_503, type: 'text/html', times: 1 });
  await openModule(app.driver, 'watch');
  const failed = "Quaymark isn't working as it should just now (it answered 503). Try again in a moment.";
  await until(async () => (await script(`return document.querySelector('.watch')?.innerText ?? ''`)).includes(failed));
  assert.equal(await script(`return document.querySelector('iframe.watch-frame')`), null);
  assert.equal(await script(`return document.body.innerText.includes('Temporarily Unavailable')`), false);
  await clickButton(app.driver, '.watch', 'Try again');
  await until(() => script(`return !!document.querySelector('iframe.watch-frame') && !document.querySelector('.watch-on-air')`));
  assert.equal(await script(`return document.querySelector('iframe.watch-frame').style.opacity`), '1');
});

test("the channel frame answers its own frame's messages and ignores other origins and windows", async () => {
  await openModule(app.driver, 'watch');
  await until(() => script(`return !!document.querySelector('iframe.watch-frame') && !document.querySelector('.watch-on-air')`));
  const channel = await app.driver.findElement(By.css('iframe.watch-frame'));
  assert.equal(await channel.getAttribute('sandbox'), 'allow-scripts allow-same-origin allow-forms');

  // Inside the channel: the session handed over at its ready (none in this edition), and no bridge.
  await app.driver.switchTo().frame(channel);
  const seen = () => app.driver.executeScript('return window.seen.messages.filter((m) => m.data && m.data.type === "brimfold:session").length');
  await until(async () => (await seen()) === 1);
  assert.deepEqual(await app.driver.executeScript('return window.seen.messages[0].data'), { type: 'brimfold:session', session: null });
  assert.equal(await app.driver.executeScript('return typeof window.__VANTLE_IPC__'), 'undefined');

  // A sign-in asked for by a frame on another origin, then by another window on the channel's own.
  for (const name of ['foreign', 'inner']) {
    await app.driver.switchTo().frame(await app.driver.findElement(By.css(`iframe[name="${name}"]`)));
    await app.driver.executeScript(`window.top.postMessage({ type: 'brimfold:sign-in' }, '*');`);
    await app.driver.switchTo().parentFrame();
  }
  // Then the channel itself says ready again: its answer shows the messages before it were handled.
  await app.driver.executeScript(`parent.postMessage({ type: 'brimfold:ready' }, '*');`);
  await until(async () => (await seen()) === 2);
  await app.driver.switchTo().defaultContent();
  assert.equal(await script(`return document.body.innerText.includes('Sign in to Quaymark')`), false);

  await app.driver.switchTo().frame(channel);
  await app.driver.executeScript(`parent.postMessage({ type: 'brimfold:sign-in' }, '*');`);
  await app.driver.switchTo().defaultContent();
  await until(() => script(`return document.body.innerText.includes('Sign in to Quaymark')`));
});
