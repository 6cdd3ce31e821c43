// The agent in the real window, signed in through the fake door: the group's
// answer streamed token by token, a question stopped mid-stream, the member's
// own Claude (the fake program, then the real Claude Code from npm, which has
// no account here and says so).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor, recordEvents, removeScratch } from '../lib/harness.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { ANSWER } from '../../tests/fakes/edition-services/areas/agent.mjs';

const source = process.env.VANTLE_SOURCE_DIR ?? path.resolve('..');
const fakeClaude = path.join(source, 'tests/fakes/claude/claude');
const realClaudeBin = path.join(source, 'tests/fakes/node_modules/.bin');
const maker = 'http://127.0.0.1:47801';
const SIGNED_OUT =
  'Claude Code on this computer is not signed in. Open Terminal, run claude, and sign in with your Claude account, then ask again.';

let services;
let app;
let home;

const control = (route, body) =>
  fetch(`${maker}/__control/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
const script = (text, ...args) => app.driver.executeScript(text, ...args);
const turns = () => script(`return [...document.querySelectorAll('.agent-turn:not([data-pending])')].map((t) => t.textContent)`);
const pending = () => script(`return !!document.querySelector('.agent-turn[data-pending]')`);

async function pageReady(driver) {
  await waitFor(driver, () => driver.executeScript(`return !!window.__VANTLE_IPC__ && !!document.querySelector('.rail') && !document.querySelector('.intro')`));
}

/** Signs in through the fake door and opens the agent. */
async function signIn(driver) {
  await driver.findElement(By.css('.rail [data-module="identity"]')).click();
  await driver.findElement(By.xpath(`//button[normalize-space()='Sign in with your passkey']`)).click();
  const shown = await waitFor(driver, () => driver.executeScript(`return document.querySelector('.kit-code')?.textContent`));
  await control('approve', { code: shown.replace('-', ''), displayName: 'Ada' });
  await waitFor(driver, async () => (await driver.executeScript(`return document.querySelector('.rail [data-module="identity"]').title`)) === 'Profile: signed in as Ada');
  await driver.findElement(By.css('.rail [data-module="agent"]')).click();
  await waitFor(driver, () => driver.executeScript(`return !!document.querySelector('.agent-input')`));
}

/** Records every live text the pending answer shows, in order. */
function watchLiveText(driver) {
  return driver.executeScript(`
    window.__live = [];
    const note = () => {
      const text = document.querySelector('.agent-turn[data-pending] .agent-answer-text')?.textContent;
      if (text && text !== window.__live.at(-1)) window.__live.push(text);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

async function ask(driver, question) {
  const input = await driver.findElement(By.css('.agent-input'));
  await input.sendKeys(question, Key.ENTER);
  await waitFor(driver, () => driver.executeScript(`return !!document.querySelector('.agent-turn[data-pending]')`));
}

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  home = mkdtempSync(path.join(os.tmpdir(), 'vantle-e2e-agent-'));
  mkdirSync(path.join(home, '.local/bin'), { recursive: true });
  symlinkSync(fakeClaude, path.join(home, '.local/bin/claude'));
  // The fake Claude takes its mode from the system text the context gives.
  app = await startApp({ home, env: { FAKE_CLAUDE_MODE: '', FAKE_CLAUDE_EXIT: '' } });
  await pageReady(app.driver);
  await signIn(app.driver);
});

after(async () => {
  await app?.stop();
  await services?.close();
  await removeScratch(home);
});

test('the group answer streams token by token, and its marker becomes a button that opens the module', async () => {
  await watchLiveText(app.driver);
  await ask(app.driver, 'When do we meet?');
  await waitFor(app.driver, async () => !(await pending()));

  const live = await script('return window.__live');
  assert.ok(live.length >= 3, `live text grew in steps: ${JSON.stringify(live)}`);
  live.forEach((text, i) => i > 0 && assert.ok(text.startsWith(live[i - 1].trimEnd()), `${text} follows ${live[i - 1]}`));
  assert.ok(live.every((text) => !text.includes('ACTION')), 'no marker shows while it streams');

  const answer = await script(`return document.querySelector('.agent-turn:last-child .agent-answer-text').textContent`);
  assert.equal(answer, ANSWER);
  await app.driver.findElement(By.xpath(`//div[contains(@class,'agent-turn')]//button[normalize-space()='Open Sarnic Sessions']`)).click();
  await waitFor(app.driver, async () => (await script(`return document.querySelector('.panel-area').dataset.module`)) === 'meet');
  await app.driver.findElement(By.css('.rail [data-module="agent"]')).click();
  await waitFor(app.driver, async () => (await turns()).length === 1);
});

test('"Stop" mid-stream adds no turn', async () => {
  const before = await turns();
  await ask(app.driver, '[slow] Tell me everything');
  await waitFor(app.driver, () => script(`return document.querySelector('.agent-turn[data-pending]')?.textContent.includes('part 2')`));
  await app.driver.findElement(By.xpath(`//button[normalize-space()='Stop']`)).click();
  await waitFor(app.driver, async () => !(await pending()));

  assert.deepEqual(await turns(), before);
  const stored = JSON.parse(await script(`return localStorage.getItem('vantle.agent.conversations.v1')`));
  assert.equal(JSON.stringify(stored).includes('Tell me everything'), false);
  assert.equal(await script(`return document.querySelector('.agent-composer button').textContent`), 'Ask');
});

test('the member\'s own Claude streams its answer, and the choice holds after a reload', async () => {
  await app.driver.findElement(By.css('.agent-engine [data-engine="claude"]')).click();
  assert.equal(await script(`return localStorage.getItem('vantle.agent.engine.v1')`), 'claude');
  assert.match(await script(`return document.querySelector('.agent-engine [data-engine="claude"]').title`), /^Claude Code on this computer \(1\.0\.42 \(Claude Code\)\)$/);

  await watchLiveText(app.driver);
  await ask(app.driver, '[stream] When are sessions?');
  await waitFor(app.driver, async () => !(await pending()), 30000);
  const live = await script('return window.__live');
  assert.ok(live.length >= 2, `live text grew in steps: ${JSON.stringify(live)}`);

  const last = await script(`
    const turn = document.querySelector('.agent-turn:last-child');
    return { answer: turn.querySelector('.agent-answer-text')?.textContent, by: turn.querySelector('.agent-by')?.textContent,
             open: [...turn.querySelectorAll('.agent-actions button')].map((b) => b.textContent) };`);
  assert.deepEqual(last, { answer: 'Your sessions are on Thursdays.', by: 'Answered by your Claude', open: ['Open Sarnic Sessions'] });

  await app.driver.navigate().refresh();
  await pageReady(app.driver);
  await waitFor(app.driver, () => script(`return document.querySelector('.agent-engine [data-engine="claude"]')?.getAttribute('aria-checked') === 'true'`));
  assert.match(await script(`return document.querySelector('.agent-footer-line').textContent`), /^Your Claude on this computer, on your own Claude plan\./);
});

test('the real Claude Code, found on PATH without an account, ends its run and the page says to sign in', async (t) => {
  await app.stop();
  app = await startApp({ env: { PATH: `${realClaudeBin}:${process.env.PATH}` } });
  await pageReady(app.driver);
  await signIn(app.driver);
  await recordEvents(app.driver, 'claude', '__claudeEvents');
  const engine = await waitFor(app.driver, () => script(`return document.querySelector('.agent-engine [data-engine="claude"]')`));
  t.diagnostic(`claude_status version: ${await engine.getAttribute('title')}`);
  await engine.click();

  const started = Date.now();
  await ask(app.driver, '[stream] Hello');
  await waitFor(app.driver, async () => !(await pending()), 30000);
  const events = await script('return window.__claudeEvents');
  // What the program printed, line by line, in short.
  for (const e of events) {
    if (e.end) {
      t.diagnostic(`end ${JSON.stringify(e.end)}`);
      continue;
    }
    const { type, subtype, status, is_error, result, error, api_error, message } = JSON.parse(e.line);
    const text = message?.content?.map((c) => c.text).join('');
    t.diagnostic(JSON.stringify({ type, subtype, status, is_error, result, error, api_error, text }));
  }
  t.diagnostic(`answered in ${Date.now() - started} ms`);

  assert.ok(events.at(-1).end, 'the run ended with an end event');
  assert.equal(events.filter((e) => e.end).length, 1);
  const error = await script(`return document.querySelector('.agent-turn:last-child [role="alert"]')?.textContent`);
  assert.equal(error, SIGNED_OUT);
});
