// The on-chain console in the real window, against a real Asset Hub runtime
// run locally (tests/fakes/chain): the chain's description of itself, a call
// built by hand and signed through the dialog, and the block it lands in
// decoded call by call.
import { test, before, after } from 'node:test';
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
const script = (text, ...args) => app.driver.executeScript(text, ...args);
const mainText = () => script(`return document.querySelector('main')?.innerText ?? ''`);

async function mainShows(text, timeout = 60000) {
  return waitFor(app.driver, async () => ((await mainText()).includes(text) ? true : null), timeout).catch(async (e) => {
    throw new Error(`"${text}" never showed (${e.message}); the panel reads: ${await mainText()}`);
  });
}

const click = async (xpath) => (await waitFor(app.driver, () => app.driver.findElement(By.xpath(xpath)), 30000)).click();
const mainButton = (text) => click(`//main//button[normalize-space()="${text}"]`);

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  chain = await startLocalChain({ port: 47805 });
  app = await startApp();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail') && !document.querySelector('.intro')`));
  // The page's chain hooks come with the chain code, which loads after the page shell.
  await pageGlobal(app.driver, '__vantleChain', 60000);
  await script(`localStorage.setItem('vantle.installed.v2', JSON.stringify(['agent', 'journal', 'chat', 'swap', 'onchain']));
                localStorage.setItem('vantle.onchain.chain.v1', 'paseo');`);
  const saved = await inPage(app.driver, `return await window.__vantleChain.saveWords(args[0]);`, words);
  assert.equal(saved.ok, true, saved.value);
  const address = (await inPage(app.driver, `return await window.__vantleChain.accountAddress(42);`)).value;
  await chain.fund(address, 10n * 10n ** 12n);
  await app.driver.navigate().refresh();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail [data-module="onchain"]')`));
  await app.driver.findElement(By.css('.rail [data-module="onchain"]')).click();
});

after(async () => {
  await app?.stop();
  await chain?.close();
  await services?.close();
});

test('a call built by hand is signed through the dialog and read back from its final block', async () => {
  await click(`//main//button[@role="tab" and normalize-space()="Chains"]`);
  await mainShows('checked on this computer');
  await mainShows('statemine 900');

  // The account look-up starts with this computer's account.
  await mainButton('Look up');
  await mainShows('On Asset Hub, test network, at the latest final block.');
  assert.match(await mainText(), /free\n10 ROC\n/);

  // A fixed setting, read from the chain's own description.
  const select = async (label, value) => {
    const field = await app.driver.findElement(By.xpath(`//main//label[span[normalize-space()="${label}"]]/select`));
    await field.findElement(By.xpath(`./option[normalize-space()="${value}"]`)).click();
  };
  await select('What', 'Settings (constants)');
  await select('Pallet', 'Balances');
  await select('Item', 'ExistentialDeposit');
  await mainButton('Read');
  await mainShows('"3333333"');

  await click(`//main//button[@role="tab" and normalize-space()="Build a call"]`);
  const editor = await waitFor(app.driver, () => app.driver.findElement(By.css('main textarea')), 60000);
  assert.deepEqual(JSON.parse(await editor.getAttribute('value')), { remark: '0x' });
  await script(`const t = document.querySelector('main textarea');
                Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, JSON.stringify({ remark: 'hello from the console' }));
                t.dispatchEvent(new Event('input', { bubbles: true }));`);
  await mainButton('Ask to sign');

  const dialog = () => script(`return document.querySelector('.signing-dialog')?.innerText ?? null`);
  const sign = () => app.driver.findElement(By.xpath(`//div[contains(@class,'signing-dialog')]//button[normalize-space()="Sign and send"]`));
  const reading = await waitFor(app.driver, async () => {
    const text = await dialog();
    return text && !text.includes('working it out…') && (await sign().isEnabled()) ? text : null;
  }, 60000);
  assert.match(reading, /On chain asks you to sign/);
  assert.match(reading, /Write a note on the chain: "hello from the console"/);
  assert.match(reading, /On chain says: You built this call yourself in On chain\./);
  await (await sign()).click();

  const badge = await waitFor(app.driver, async () => (await mainText()).match(/final in block #(\d+), call (\d+)/), 90000);
  const [, block, index] = badge;

  await click(`//main//button[@role="tab" and normalize-space()="Chains"]`);
  await mainShows(`#${block}`);
  await mainShows('System.remark');
  const row = await app.driver.findElement(By.xpath(`//main//div[contains(@class,'onchain-block')][.//span[normalize-space()="#${block}"]]`));
  await row.findElement(By.xpath(`.//button[normalize-space()="Open"]`)).click();
  await mainShows(`${index}. System.remark`);
  const opened = await row.getText();
  assert.match(opened, /signed by \w{40,}/);
  assert.match(opened, /"remark": "hello from the console"/);
  assert.match(opened, new RegExp(`call ${index}: System\\.ExtrinsicSuccess`));
});
