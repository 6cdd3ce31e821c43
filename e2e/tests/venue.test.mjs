// Venues in the real window: a steward's screen shows the place's code, signed
// afresh each minute, and a member who types that code checks in there; the
// fake door verifies both signatures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from '../lib/harness.mjs';
import { openModule, clickButton, typeInto } from '../lib/modules.mjs';
import { controlOf, pageReady, script, signIn, signInStored, turnOnCheckIns } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

const control = controlOf('http://127.0.0.1:47801');
const londonDate = () => new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/London' }).format(new Date());
let app;
let services;

const shownCode = () => script(app.driver, `return document.querySelector('.meet-venue-show .kit-code')?.textContent ?? ''`);
const anchors = async () => (await control('log')).filter((r) => r.path.endsWith('/pair/anchor')).map((r) => r.body.anchor);

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  // This member looks after one place.
  await control('script', { host: 'maker', path: '/api/sarnic/app/pair/place-steward', body: { cells: [{ cell: 'hall', name: 'The hall' }] } });
  app = await startApp();
  await pageReady(app.driver);
  const session = await signIn(app.driver, control);
  await signInStored(app.driver, session);
  await turnOnCheckIns(app.driver, control, session);
});

after(async () => {
  await app?.stop();
  await services?.close();
});

test("the steward's code renews with the minute, and checking in with it through the screen is recorded", async () => {
  await openModule(app.driver, 'meet');
  await clickButton(app.driver, '.meet-venue', 'Show the code for The hall');
  const first = await waitFor(app.driver, async () => /^[A-Z0-9]{6}$/.test(await shownCode()) && shownCode());
  const [anchor] = await anchors();
  assert.deepEqual({ cell: anchor.cell, step: anchor.step, type: anchor.type }, { cell: 'hall', step: 60, type: 'venue-anchor:v1' });

  // The page's clock moves on a minute: the screen asks for the next window's code.
  await script(app.driver, `const real = Date.now.bind(Date); Date.now = () => real() + 60000;`);
  const renewed = await waitFor(app.driver, async () => {
    const code = await shownCode();
    return code !== first && /^[A-Z0-9]{6}$/.test(code) && code;
  });
  const windows = (await anchors()).map((a) => a.window);
  assert.ok(windows.at(-1) > windows[0], `windows asked for: ${windows.join(', ')}`);

  await typeInto(app.driver, '.meet-venue', 'Venue code', renewed.toLowerCase());
  await clickButton(app.driver, '.meet-venue', 'Check in');
  await waitFor(app.driver, async () =>
    (await script(app.driver, `return document.querySelector('.meet-venue')?.innerText ?? ''`)).includes("You're checked in at The hall for today."),
  );
  const checkin = (await control('door')).checkins.find((c) => c.kind === 'place');
  assert.equal(checkin.code, renewed);
  assert.equal(checkin.session, `place:hall@${londonDate()}`);
  assert.equal(checkin.verified, true);
});
