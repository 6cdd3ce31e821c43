// The wallet in the real window: the page's own chain code over the back
// end's light client, the account kept in the real secret store, and signing
// against a real Asset Hub runtime run locally (tests/fakes/chain).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, inPage, waitFor } from '../lib/harness.mjs';

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  await app?.stop();
});

test('the hub provider answers for Paseo Asset Hub through the light client, offline', async () => {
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
