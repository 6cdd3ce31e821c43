// The pages' networks in the real program: a page opens "paseo", sends one
// JSON-RPC text and gets the answer back as a `hub` event for its network.
// The light client answers this request from the built-in specification
// alone, so no peer is needed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, invoke, recordEvents, waitFor } from '../lib/harness.mjs';

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  await app?.stop();
});

test('hub_start, hub_send and the answer as a hub event', async () => {
  await recordEvents(app.driver, 'hub', '__hubEvents');

  assert.deepEqual(await invoke(app.driver, 'hub_start', { net: 'paseo' }), { ok: true, value: null });
  const msg = JSON.stringify({ id: 'e2e-1', jsonrpc: '2.0', method: 'chainSpec_v1_chainName', params: [] });
  assert.deepEqual(await invoke(app.driver, 'hub_send', { net: 'paseo', msg }), { ok: true, value: null });

  const event = await waitFor(
    app.driver,
    () => app.driver.executeScript(
      `return window.__hubEvents.find((e) => e.net === 'paseo' && JSON.parse(e.msg).id === 'e2e-1') || null`),
    60000,
  );
  assert.deepEqual(Object.keys(event), ['net', 'msg']);
  assert.equal(typeof event.msg, 'string');
  assert.equal(JSON.parse(event.msg).result, 'Paseo Asset Hub');

  assert.deepEqual(await invoke(app.driver, 'hub_start', { net: 'Paseo' }), { ok: false, value: 'no network called Paseo' });
});
