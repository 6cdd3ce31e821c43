// The ledger card in Settings, in the real window: the maker's chain as the
// back end's light client sees it, and the maker's full node switched on with
// the fake node program until it holds a copy, then removed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { startApp, waitFor, invoke } from '../lib/harness.mjs';
import { fakes, installCompanion, writeJson } from '../lib/companions.mjs';

let app;
let nodeDir;

const script = (text, ...args) => app.driver.executeScript(text, ...args);
const card = `document.querySelector('.ledger-node[data-chain="ostravine"]')`;
const cardText = () => script(`return ${card}?.innerText ?? ''`);
const button = (name) => app.driver.findElement(By.xpath(`//div[@data-chain='ostravine']//button[normalize-space()='${name}']`));

before(async () => {
  app = await startApp({
    prepare(dataDir) {
      nodeDir = installCompanion(dataDir, 'node', 'tamsels-node-1.0', fakes.node);
      writeJson(path.join(nodeDir, 'fake-node.json'), {
        sync: { startingBlock: 0, currentBlock: 120, highestBlock: 121 },
        health: { isSyncing: false, peers: 3, shouldHavePeers: true },
      });
    },
  });
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail [data-module="settings"]') && !document.querySelector('.intro')`));
  await app.driver.findElement(By.css('.rail [data-module="settings"]')).click();
});

after(async () => {
  await app?.stop();
});

test("the ledger row follows the back end's chain status", async () => {
  const row = () => script(`
    const row = [...document.querySelectorAll('.kit-row')].find((r) => r.textContent.includes('Checking it for itself'));
    return row ? { badge: row.querySelector('.kit-status').textContent, text: row.querySelector('.ledger-chain-text').textContent } : null;`);
  // What the row must say for a chain status record.
  const expected = (status) => {
    if (status.finalized === null) {
      // A client still starting reads as connecting, never as a failure.
      const error = status.error && status.error !== 'the light client is starting' ? status.error : null;
      // A chain description the light client refuses (this build's stand-in) is said plainly, with no restart.
      if (error && !status.running && status.startedAt === 0 && /genesis chain information|chain ?spec|virtual machine|invalid chain/i.test(error))
        return { badge: 'not available', text: "Can't reach the ledger yet: this build carries a stand-in description of the ledger's chain" };
      // The client's own words may be kept behind Details; the row leads with ours.
      return { badge: 'connecting', text: error ? "Can't reach the ledger yet: " : 'Connecting to the ledger…' };
    }
    return { badge: 'up to date', text: `Up to date. Checked to page ${status.finalized}` };
  };
  // The row follows the record as the back end answers it now.
  await waitFor(app.driver, async () => {
    const shown = await row();
    const { value: status } = await invoke(app.driver, 'chain_status');
    const want = expected(status);
    return shown && shown.badge === want.badge && shown.text.startsWith(want.text) && shown.text.endsWith(" It takes no server's word for it.");
  });
});

test('a full node switched on reaches "holding a copy", and Remove frees its folder', async () => {
  await waitFor(app.driver, async () => (await cardText()).includes('Off. Keep a whole copy here to make tampering harder.'));
  await button('Switch on').click();
  await waitFor(app.driver, async () => (await cardText()).includes('Holding a whole copy, up to page 120.'), 40000);
  assert.match(await cardText(), /holding a copy/);
  const args = JSON.parse(readFileSync(path.join(nodeDir, 'fake-node-args.json'), 'utf8'));
  assert.deepEqual(args.slice(0, 6), ['--chain', path.join(nodeDir, 'spec.json'), '--base-path', path.join(nodeDir, 'db'), '--name', 'keep-a-copy']);

  await button('Switch off').click();
  await waitFor(app.driver, async () => /Delete the copy and free \d+ MB/.test(await cardText()));
  await app.driver.findElement(By.xpath(`//div[@data-chain='ostravine']//button[starts-with(normalize-space(), 'Delete the copy')]`)).click();
  await waitFor(app.driver, async () => !(await cardText()).includes('Delete the copy'));
  assert.deepEqual(readdirSync(nodeDir), ['settings.json']);
  assert.equal(readFileSync(path.join(nodeDir, 'settings.json'), 'utf8'), '{"enabled":false}');
  const { value: node } = await invoke(app.driver, 'node_status', { chain: 'ostravine' });
  assert.equal(node.version, null);
});
