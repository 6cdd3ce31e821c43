// The program's own commands from the real page: a secret round trip through
// the desktop secret store, argument faults and the not-ready answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, invoke, removeScratch } from '../lib/harness.mjs';

let app;
let cwd;
const started = process.cwd();

before(async () => {
  // No data folder at all: only the chain is set up, so the other modules
  // keep their not-ready answers for the whole run. The web view then keeps
  // its own data relative to the working folder, so give it a scratch one.
  cwd = mkdtempSync(path.join(os.tmpdir(), 'vantle-e2e-cwd-'));
  process.chdir(cwd);
  app = await startApp({ env: { HOME: '', XDG_DATA_HOME: '' } });
});

after(async () => {
  await app?.stop();
  process.chdir(started);
  await removeScratch(cwd);
});

test('a secret goes to the store and back', async () => {
  const name = `key.e2e-${process.pid}`;
  const steps = [
    ['secret_get', { name }, { ok: true, value: null }],
    ['secret_set', { name, value: 'first' }, { ok: true, value: null }],
    ['secret_set', { name, value: 'zweite Schlüssel ✓' }, { ok: true, value: null }],
    ['secret_get', { name }, { ok: true, value: 'zweite Schlüssel ✓' }],
    ['secret_delete', { name }, { ok: true, value: null }],
    ['secret_get', { name }, { ok: true, value: null }],
    ['secret_delete', { name }, { ok: true, value: null }],
    ['secret_set', { name: 'n'.repeat(121), value: 'v' }, { ok: false, value: 'a secret needs a name of up to 120 characters' }],
    ['secret_get', { name: '' }, { ok: false, value: 'a secret needs a name of up to 120 characters' }],
  ];
  for (const [cmd, args, expected] of steps) {
    assert.deepEqual(await invoke(app.driver, cmd, args), expected, `${cmd} ${JSON.stringify(args)}`);
  }
});

test('argument faults and not-ready modules reject with their texts', async () => {
  const cases = [
    ['exchange_set_enabled', { enabled: true }, { ok: false, value: "the exchange isn't ready yet" }],
    ['exchange_book', { host: 'h', base: 1, quote: 2 }, { ok: false, value: "the exchange isn't ready yet" }],
    ['node_set_enabled', { enabled: true }, { ok: false, value: "the ostravine node isn't ready yet" }],
    ['node_remove', { chain: 'kreivo' }, { ok: false, value: "the kreivo node isn't ready yet" }],
    ['simplex_set_enabled', { enabled: true }, { ok: false, value: "private messages aren't ready yet" }],
    ['simplex_ws', {}, { ok: true, value: null }],
    ['node_set_enabled', {}, { ok: false, value: 'command node_set_enabled missing required key enabled' }],
    ['exchange_book', { host: 'h', base: 1.5, quote: 2 },
      { ok: false, value: 'invalid args `base` for command `exchange_book`: invalid type: floating point `1.5`, expected u32' }],
    ['exchange_book', { host: 'h', base: -1, quote: 2 },
      { ok: false, value: 'invalid args `base` for command `exchange_book`: invalid value: integer `-1`, expected u32' }],
    ['secret_Get', { name: 'x' }, { ok: false, value: 'Command secret_Get not found' }],
  ];
  for (const [cmd, args, expected] of cases) {
    assert.deepEqual(await invoke(app.driver, cmd, args), expected, `${cmd} ${JSON.stringify(args)}`);
  }
  for (const cmd of ['exchange_status', 'simplex_status']) {
    const status = await invoke(app.driver, cmd, {});
    assert.equal(status.ok, true, cmd);
    assert.equal(status.value.phase, 'off', cmd);
  }
  // No module folder was made anywhere a data folder could have been.
  assert.deepEqual(readdirSync(app.dataDir), []);
  for (const folder of ['node', 'exchange', 'simplex']) {
    assert.equal(existsSync(path.join(cwd, '.local', 'share', 'app.ostravine.vantle', folder)), false, folder);
  }
});
