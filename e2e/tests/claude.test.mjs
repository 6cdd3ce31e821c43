// The assistant runner in the real program: the page finds the fake Claude
// Code in its home folder, receives a run's lines as `claude` events and
// stops a run that would go on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, invoke, recordEvents, removeScratch, waitFor } from '../lib/harness.mjs';

const fake = path.join(process.env.VANTLE_SOURCE_DIR ?? path.resolve('..'), 'tests/fakes/claude/claude');
let app;
let home;

before(async () => {
  home = mkdtempSync(path.join(os.tmpdir(), 'vantle-e2e-claude-'));
  mkdirSync(path.join(home, '.local/bin'), { recursive: true });
  symlinkSync(fake, path.join(home, '.local/bin/claude'));
  // The mode comes from the system text of each run.
  app = await startApp({ home, env: { FAKE_CLAUDE_MODE: '', FAKE_CLAUDE_EXIT: '' } });
  await recordEvents(app.driver, 'claude', '__claudeEvents');
});

after(async () => {
  await app?.stop();
  await removeScratch(home);
});

const eventsOf = (id) => app.driver.executeScript('return window.__claudeEvents.filter((e) => e.id === arguments[0])', id);
const ended = (id) => waitFor(app.driver, async () => (await eventsOf(id)).some((e) => e.end !== null), 10000);

test('the status names the version of the program found', async () => {
  assert.deepEqual(await invoke(app.driver, 'claude_status'), {
    ok: true,
    value: { found: true, version: '1.0.42 (Claude Code)' },
  });
});

test('a run streams its lines, then its end', async () => {
  const asked = await invoke(app.driver, 'claude_ask', { id: 'e1', system: 'fake:lines', prompt: 'hello' });
  assert.deepEqual(asked, { ok: true, value: null });
  await ended('e1');
  assert.deepEqual(await eventsOf('e1'), [
    ...['one', '', '', 'two', 'last'].map((line) => ({ id: 'e1', line, end: null })),
    { id: 'e1', line: null, end: { ok: true, error: 'some error' } },
  ]);
});

test('a stopped run ends with ok false and what it wrote to its error output', async () => {
  assert.deepEqual(await invoke(app.driver, 'claude_ask', { id: 'e2', system: 'fake:sleep', prompt: 'go on' }), {
    ok: true,
    value: null,
  });
  await waitFor(app.driver, async () => (await eventsOf('e2')).some((e) => e.line === 'started'), 10000);
  const again = await invoke(app.driver, 'claude_ask', { id: 'e2', system: 'fake:sleep', prompt: 'again' });
  assert.deepEqual(again, { ok: false, value: 'a Claude Code run with that id is already going' });

  assert.deepEqual(await invoke(app.driver, 'claude_stop', { id: 'e2' }), { ok: true, value: null });
  await ended('e2');
  assert.deepEqual(await eventsOf('e2'), [
    { id: 'e2', line: 'started', end: null },
    { id: 'e2', line: null, end: { ok: false, error: 'partial error' } },
  ]);
});
