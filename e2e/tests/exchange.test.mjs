// The exchange screen in the real window, with the fake engine installed as
// if downloaded: switched on until ready, a wallet set up, a market joined
// with an invite code, a buy and a sell that match, both followed to
// settlement; then the engine dies and its error shows in place.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startApp, waitFor } from '../lib/harness.mjs';
import { fakes, installCompanion, writeJson } from '../lib/companions.mjs';
import { clickButton, openModule, textOf, typeInto } from '../lib/modules.mjs';

let app;
let folder;
const panel = '.kit-page';
const market = '.exchange-market';
const pageText = () => textOf(app.driver, panel);
const until = (check, ms) => waitFor(app.driver, check, ms);

before(async () => {
  app = await startApp({
    prepare(dataDir) {
      folder = installCompanion(dataDir, 'exchange', 'bisonw-1.0', fakes.engine);
      writeJson(path.join(folder, 'data', 'fake.json'), { market: true });
    },
  });
  await openModule(app.driver, 'exchange');
});

after(async () => {
  await app?.stop();
});

test('switched on, the engine reaches ready and sets up the wallet', async () => {
  await clickButton(app.driver, panel, 'Switch on');
  await clickButton(app.driver, panel, 'Set up');
  await until(async () => /10 KSM[\s\S]*500 qUSD/.test(await pageText()));
  assert.match(await pageText(), /up to date/);
  assert.match(await pageText(), /Engine\s*1\.0[\s\S]*Network\s*testnet/);
});

test('a market joined with a code trades a buy against a sell to settlement', async () => {
  // The edition's market address is filled in already.
  await typeInto(app.driver, '.exchange-join', 'Invite code', 'e2e-invite');
  await clickButton(app.driver, '.exchange-join', 'Join');
  await until(async () => (await textOf(app.driver, market)).includes('KSM for qUSD'));
  assert.match(await textOf(app.driver, market), /127\.0\.0\.1:7232/);
  await until(async () => (await textOf(app.driver, market)).includes('Nobody has an order in yet.'));

  await clickButton(app.driver, market, 'Allow trading with your qUSD');
  await typeInto(app.driver, market, 'Price (qUSD per KSM)', '5');
  await clickButton(app.driver, market, 'Buy 1 KSM for 5 qUSD');
  await until(async () => /Buy 1 KSM at 5 qUSD/.test(await textOf(app.driver, market)));
  await until(async () => (await textOf(app.driver, '.exchange-book')).includes('5'));

  await clickButton(app.driver, market, 'Sell KSM');
  await clickButton(app.driver, market, 'Sell 1 KSM for 5 qUSD');
  await until(async () => {
    const text = await textOf(app.driver, market);
    return (text.match(/filled/g) ?? []).length === 2 && (text.match(/Trade settled/g) ?? []).length === 2;
  }, 40000);
  assert.match(await textOf(app.driver, market), /Sell 1 KSM at 5 qUSD/);
});

test("a dead engine's error shows in place: what failed in a sentence, the engine's own words behind Details", async () => {
  writeJson(path.join(folder, 'data', 'fake.json'), { market: true, exit_code: 3, err_lines: ['[CRT] the test ended the engine'] });
  const pid = Number(readFileSync(path.join(folder, 'engine.pid'), 'utf8').trim());
  process.kill(pid, 'SIGKILL');
  await until(async () => (await pageText()).includes('The exchange engine keeps stopping. Try again, and if it stops again, switch it off.'), 60000);
  assert.match(await pageText(), /Try again/);
  const details = await app.driver.executeScript(`return document.querySelector('${panel} .kit-details-text')?.textContent ?? ''`);
  assert.equal(details, 'the exchange engine stopped (exit status: 3): [CRT] the test ended the engine');
});
