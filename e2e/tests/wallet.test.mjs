// The wallet in the real window: the page's own chain code over the back
// end's light client, the account kept in the real secret store, and signing
// against a real Asset Hub runtime run locally (tests/fakes/chain).
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { startApp, inPage, pageGlobal, waitFor } from '../lib/harness.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { startLocalChain } from '../../tests/fakes/chain/server.mjs';

let app;
let services;
let chain;

// The development words: a known account to fund on the local chain.
const words = 'bottom drive obey lake curtain smoke basket hold race lonely fit walk';
const bob = '5FHneW46xGXgs5mUiveU4sbTyGBzmstUspZC92UhjJM694ty';
const script = (text, ...args) => app.driver.executeScript(text, ...args);
// The page's chain hooks come with the chain code, which loads after the page shell.
const chainReady = () => pageGlobal(app.driver, '__vantleChain', 60000);

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  chain = await startLocalChain({ port: 47805 });
  app = await startApp();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail') && !document.querySelector('.intro')`));
  await chainReady();
});

// A test that stops half-way must not leave its request holding the queue.
afterEach(async () => {
  await script(`for (const b of document.querySelectorAll('.signing-dialog button')) if (b.textContent.trim() === "Don't sign") b.click();`);
});

after(async () => {
  await app?.stop();
  await chain?.close();
  await services?.close();
});

/**
 * Hands a call to the signing pipeline from the page. `build` is the body of a
 * function of the chain's API giving the call. Stages collect in
 * window.__stages[name]; the last one in window.__outcome[name].
 */
async function askToSign(name, chainId, build, plugin = 'swap') {
  await chainReady();
  const started = await inPage(
    app.driver,
    `const [name, chainId, build, plugin] = args;
     window.__stages ??= {};
     window.__outcome ??= {};
     window.__stages[name] = [];
     const c = await window.__vantleChain.chainClient('paseo');
     const tx = new Function('api', build)(c.api);
     const keep = (s) => Object.fromEntries(['stage', 'reason', 'block', 'number', 'index'].filter((k) => s[k] !== undefined).map((k) => [k, s[k]]));
     window.__vantleChain.signAndSubmit({ plugin, chain: chainId, tx }, (s) => window.__stages[name].push(keep(s)))
       .then((s) => { window.__outcome[name] = keep(s); });`,
    name,
    chainId,
    build,
    plugin,
  );
  assert.equal(started.ok, true, started.value);
}

const outcome = (name) => waitFor(app.driver, () => script(`return window.__outcome?.[arguments[0]] ?? null`, name), 90000);
const dialogText = () => script(`return document.querySelector('.signing-dialog')?.innerText ?? null`);
const button = (text) => app.driver.findElement(By.xpath(`//div[contains(@class,'signing-dialog')]//button[normalize-space()="${text}"]`));
const transfer = (amount) => `return api.tx.Balances.transfer_keep_alive({ dest: { type: 'Id', value: '${bob}' }, value: ${amount}n });`;

test('the hub provider answers for Paseo Asset Hub through the light client, offline', async () => {
  await chainReady();
  const started = await inPage(
    app.driver,
    `const provider = window.__vantleChain.hubProvider('paseo');
     const wanted = { 1: 'chainSpec_v1_genesisHash', 2: 'chainSpec_v1_chainName' };
     window.__hubAnswers = {};
     const connection = provider((message) => {
       if (wanted[message.id]) window.__hubAnswers[wanted[message.id]] = message.result ?? message.error;
     });
     window.__hubConnection = connection;
     // Written before the network has started: they wait, then go in order.
     for (const [id, method] of Object.entries(wanted)) connection.send({ jsonrpc: '2.0', id: Number(id), method, params: [] });`,
  );
  assert.equal(started.ok, true, started.value);
  const answers = await waitFor(
    app.driver,
    () => app.driver.executeScript(`const a = window.__hubAnswers; return Object.keys(a).length === 2 ? a : null`),
    90000,
  );
  await app.driver.executeScript('window.__hubConnection.disconnect()');
  assert.deepEqual(answers, {
    chainSpec_v1_genesisHash: '0xd6eec26135305a8ad257a20d003357284c8aa03d0bdb2b357ab0a22371e11ef2',
    chainSpec_v1_chainName: 'Paseo Asset Hub',
  });
});

test('an account made from twelve words shown once, kept in the secret store, and restored from them', async () => {
  await script(`localStorage.setItem('vantle.installed.v2', JSON.stringify(['agent', 'journal', 'chat', 'meet', 'pay', 'swap']))`);
  await app.driver.navigate().refresh();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail [data-module="swap"]')`));
  await chainReady();
  await app.driver.findElement(By.css('.rail [data-module="swap"]')).click();
  const click = async (text) => {
    // Wait for it to be enabled too: a box ticked just before may not have re-drawn the page yet.
    const enabled = async () => {
      const button = await app.driver.findElement(By.xpath(`//main//button[normalize-space()="${text}"]`));
      return (await button.isEnabled()) ? button : null;
    };
    const found = await waitFor(app.driver, enabled, 30000).catch(async (e) => {
      throw new Error(`no "${text}" button (${e.message}); the panel reads: ${await script('return document.querySelector("main")?.innerText')}`);
    });
    await found.click();
  };

  // Words that were in local storage before (a plugin called "agent", say) prove nothing.
  const earlier = await script(`return Object.values(localStorage).join(' ')`);
  await click('Make an account');
  const shown = await waitFor(app.driver, async () => {
    const items = await script(`return [...document.querySelectorAll('.swap-words li')].map((li) => li.textContent)`);
    return items.length === 12 ? items : null;
  }, 30000);
  // The account card re-draws as blocks arrive, so a click aimed at a moving
  // box can miss: tick until the box says it is ticked.
  const tick = (text) =>
    waitFor(app.driver, async () => {
      const box = await app.driver.findElement(By.xpath(`//label[contains(., "${text}")]/input`));
      if (!(await box.isSelected())) await box.click();
      return (await box.isSelected()) || null;
    }, 30000);
  // Its buttons move with it: click again until the next step shows.
  const clickUntil = (text, next) =>
    waitFor(app.driver, async () => {
      if (await next()) return true;
      await click(text);
      return waitFor(app.driver, next, 5000).catch(() => null);
    }, 60000);
  const shows = (xpath) => async () => (await app.driver.findElements(By.xpath(xpath))).length > 0;
  await tick('I have written them down');
  await click('Done');
  await waitFor(app.driver, () => script(`return document.body.innerText.includes('Your account')`), 30000);
  // Shown once: the account card does not show them again unasked.
  assert.equal(await script(`return document.querySelectorAll('.swap-words li').length`), 0);

  const stored = await inPage(app.driver, `return await window.__VANTLE_IPC__.invoke('secret_get', { name: 'key.swap.words' });`);
  assert.equal(stored.value, shown.join(' '));
  const publicKey = await script(`return localStorage.getItem('vantle.swap.account.v1')`);
  assert.match(publicKey, /^[0-9a-f]{64}$/);
  const everything = await script(`return Object.values(localStorage).join(' ')`);
  assert.equal(everything.includes(shown.join(' ')), false, 'the words are in local storage');
  for (const word of new Set(shown)) {
    const present = (text) => new RegExp(`\\b${word}\\b`).test(text);
    if (!present(earlier)) assert.equal(present(everything), false, `"${word}" is in local storage`);
  }

  await clickUntil('Remove', shows(`//label[contains(., "I have my recovery words")]/input`));
  await tick('I have my recovery words');
  await clickUntil('Remove the key', shows(`//main//button[normalize-space()="I have recovery words"]`));
  await click('I have recovery words');
  const field = await waitFor(app.driver, () => app.driver.findElement(By.css('.swap-setup textarea')));
  assert.equal((await inPage(app.driver, `return await window.__VANTLE_IPC__.invoke('secret_get', { name: 'key.swap.words' });`)).value, null);
  await field.sendKeys(shown.join(' '));
  await click('Restore');
  await waitFor(app.driver, () => script(`return document.body.innerText.includes('Your account')`), 30000);
  assert.equal(await script(`return localStorage.getItem('vantle.swap.account.v1')`), publicKey);
});

test('a kusama request is refused without a dialog', async () => {
  await askToSign('kusama', 'kusama', transfer('1'));
  assert.deepEqual(await outcome('kusama'), {
    stage: 'failed',
    reason: 'Signing on Asset Hub (KSM) is switched off in this build. Only the test network can be signed on for now.',
  });
  assert.equal(await dialogText(), null);
});

test('against a real runtime: a send signed through the dialog becomes final, one above the balance is refused', async () => {
  await chainReady();
  const saved = await inPage(app.driver, `return await window.__vantleChain.saveWords(args[0]);`, words);
  assert.equal(saved.ok, true, saved.value);
  const address = (await inPage(app.driver, `return await window.__vantleChain.accountAddress(42);`)).value;
  // 10 ROC: enough for fees, not for the second send.
  await chain.fund(address, 10n * 10n ** 12n);

  await askToSign('send', 'paseo', transfer(1_500_000_000_000));
  const reading = await waitFor(app.driver, async () => {
    const text = await dialogText();
    return text && !text.includes('working it out…') && (await button('Sign and send').isEnabled()) ? text : null;
  }, 60000);
  // The runtime writes addresses with its own prefix.
  assert.match(reading, /Send 1\.5 ROC to FoQJpPya…Zat9QP/);
  assert.match(reading, /fee\n0\.\d+ ROC\n/);
  assert.match(reading, /Swap asks you to sign/);
  assert.match(reading, /Asset Hub, test network/);
  await button('Sign and send').click();
  const final = await outcome('send');
  assert.equal(final.stage, 'final');
  assert.match(final.block, /^0x[0-9a-f]{64}$/);
  assert.ok(final.number >= 1);
  assert.equal(typeof final.index, 'number');
  const stages = (await script('return window.__stages.send')).map((s) => s.stage);
  assert.deepEqual(stages.filter((s) => s !== 'in-block'), ['waiting', 'signing', 'sent', 'final']);

  await askToSign('too much', 'paseo', transfer(20n * 10n ** 12n));
  await waitFor(app.driver, async () => (await button('Sign and send')).isEnabled(), 60000);
  await button('Sign and send').click();
  const refused = await outcome('too much');
  assert.equal(refused.stage, 'failed');
  assert.equal(refused.reason, 'This account does not hold enough for this and its fee.');
  assert.match(refused.block, /^0x[0-9a-f]{64}$/);
});

test('a dangerous reading cannot be signed until the box is ticked', async () => {
  await askToSign('all', 'paseo', `return api.tx.Balances.transfer_all({ dest: { type: 'Id', value: '${bob}' }, keep_alive: false });`);
  await waitFor(app.driver, async () => (await dialogText())?.includes('Send everything this account holds to'), 60000);
  const sign = await button('Sign and send');
  assert.equal(await sign.getAttribute('data-variant'), 'danger');
  assert.equal(await sign.isEnabled(), false);
  await app.driver.findElement(By.xpath(`//label[contains(., "I've read what this does and I mean it.")]/input`)).click();
  await waitFor(app.driver, () => sign.isEnabled(), 60000);
  await button("Don't sign").click();
  assert.deepEqual(await outcome('all'), { stage: 'declined' });
  assert.equal(await dialogText(), null);
});
