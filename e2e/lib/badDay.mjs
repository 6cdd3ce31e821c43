// The bad day's shared steps: the words a member must never read, what is
// wrong on screen, and a signed-in window whose services sit behind
// misbehaving stand-ins on the test build's fixed ports, with a tour that
// takes every panel and dialog through one misbehaviour and back to well.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitFor } from './harness.mjs';
import { controlOf, pageReady, signIn } from './members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { startHomeserver } from '../../tests/fakes/matrix/server.mjs';
import { startLiveNotesRelay } from '../../tests/fakes/live-notes-relay/relay.mjs';
import { startMisbehaving } from '../../tests/fakes/misbehaving/standin.mjs';

// What the member must never read, as patterns over the window's visible text.
export const FORBIDDEN = [
  ['Load failed', /load failed/i],
  ['Failed to fetch', /failed to fetch/i],
  ['OpenSSL', /openssl/i],
  ['SSL routines', /ssl routines/i],
  ['FailedToParse', /failedtoparse/i],
  ['connect failed', /connect failed/i],
  ['RuntimeCall', /runtimecall/i],
  ['http://127.', /https?:\/\/127\./i],
  ['"internal" standing alone', /^\s*internal\s*$/im],
  ['undefined', /\bundefined\b/],
  ['null', /\bnull\b/],
  ['NaN', /\bNaN\b/],
  ['[object', /\[object /],
  ['JSON Parse error', /json parse error/i],
  ['Fetch is aborted', /fetch is aborted/i],
  ['Unterminated', /unterminated/i],
];

export const PLUGINS = ['agent', 'watch', 'meet', 'chat', 'pay', 'swap', 'exchange', 'journal', 'onchain'];
// A panel is given this long to say something after it opens.
export const SHOWS_TEXT_MS = 10000;

const js = (driver) => (text, ...args) => driver.executeScript(text, ...args);

export async function resize(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await waitFor(driver, () => js(driver)(`return window.innerWidth === ${width} && window.innerHeight === ${height}`));
}

/** The rail's entries a member can open, in rail order. */
export const railEntries = (driver) =>
  js(driver)(`return [...document.querySelectorAll('.rail [data-module]')].map((b) => b.dataset.module)
    .filter((id) => !['collective', 'plugins', 'collapse'].includes(id))`);

/** What is wrong with the window's visible text now, if anything. */
export async function screenProblems(driver, where) {
  const { text, failed } = await js(driver)(`return {
    text: document.body.innerText,
    failed: [...document.querySelectorAll('[data-boundary]')].map((b) => b.dataset.boundary),
  }`);
  const problems = FORBIDDEN.filter(([, pattern]) => pattern.test(text)).map(([name, pattern]) => {
    const line = text.split('\n').find((l) => pattern.test(l)) ?? '';
    return `${where}: shows ${name} (${line.trim().slice(0, 160)})`;
  });
  for (const part of failed) problems.push(`${where}: ${part} failed to draw`);
  return problems;
}

// The panel's own text below its header, or "" while it shows nothing.
export const PANEL_TEXT = `
  const main = document.querySelector('.panel-area[data-module="' + arguments[0] + '"] .panel-main');
  if (!main) return '';
  const head = main.querySelector('.kit-header')?.innerText.trim() ?? '';
  return main.innerText.trim().replace(head, '').trim();`;

/**
 * A signed-in window (every plugin added) whose edition services, homeserver
 * and live-notes relay each run on a free port behind a stand-in on the
 * fixed port the build talks to. `setMode` turns every stand-in at once.
 */
export async function startBadDay() {
  const services = await startEditionServices({ makerPort: 0, partnerPort: 0 });
  const homeserver = await startHomeserver({ port: 0, quiet: true });
  const relay = await startLiveNotesRelay({ port: 0 });
  const standins = await Promise.all(
    [
      [47801, services.maker],
      [47802, services.partner],
      [47803, homeserver.port],
      [47804, relay.port],
    ].map(([port, target]) => startMisbehaving({ port, target })),
  );
  // The fake's own port: its control routes answer whatever the stand-ins do.
  const control = controlOf(`http://127.0.0.1:${services.maker}`);
  const closeFakes = async () => {
    await Promise.all(standins.map((s) => s.close()));
    await Promise.all([services.close(), homeserver.close(), relay.close()]);
  };
  let app;
  try {
    app = await startApp();
    const script = js(app.driver);
    await pageReady(app.driver);
    await script(`localStorage.setItem('vantle.installed.v2', arguments[0])`, JSON.stringify(PLUGINS));
    await app.driver.navigate().refresh();
    await pageReady(app.driver);
    await waitFor(app.driver, async () => (await railEntries(app.driver)).includes('onchain'));
    await resize(app.driver, 1180, 800);
    await signIn(app.driver, control, 'Ada', { userId: 'u-ada' });
  } catch (error) {
    await app?.stop();
    await closeFakes();
    throw error;
  }
  return {
    app,
    control,
    setMode: (mode, options) => Promise.all(standins.map((s) => s.setMode(mode, options))),
    async stop() {
      await app.stop();
      await closeFakes();
    },
  };
}

// Where each stop of the tour draws, and how it is opened and left.
const PANEL = (id) => `.panel-area[data-module="${id}"] .panel-main`;
const DIALOG = '[role="dialog"] .kit-modal-content';
export const DIALOGS = [
  ['plugins', 'the Plugins dialog'],
  ['collective', 'the Collectives dialog'],
];

// The state of a stop: its text below its header, whether it still spins,
// what failure it shows, and whether a frame of one of the fakes' hosts is in view or still hidden.
const STATE = `
  const box = document.querySelector(arguments[0]);
  if (!box) return { text: '', loading: false, waiting: '', failed: false, failure: '', frame: false, framePending: false };
  const head = box.querySelector('.kit-header')?.innerText.trim() ?? '';
  const retries = [...box.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Try again');
  const failures = [...box.querySelectorAll('.kit-failure'), ...retries.map((b) => b.parentElement)];
  const ours = [...box.querySelectorAll('iframe')].filter((f) => /^https?:\\/\\/127\\.0\\.0\\.1:478/.test(f.src));
  const inView = (f) => {
    const r = f.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(f).opacity !== '0';
  };
  return {
    text: box.innerText.trim().replace(head, '').trim(),
    loading: !!box.querySelector('.kit-loading'),
    waiting: [...box.querySelectorAll('.kit-loading')].map((l) => l.innerText.trim()).join(' | '),
    failed: failures.length > 0,
    failure: [...new Set(failures)].map((f) => f.innerText.trim()).join(' | '),
    frame: ours.some(inView),
    // A frame still loading out of sight: a wait, like a loading line.
    framePending: ours.some((f) => !inView(f)),
  };`;

/** Whether a stop still waits: a loading line, or a frame of ours loading out of sight with no failure shown. */
const stillWaits = (state) => state.loading || (state.framePending && !state.failed);

// Words that tell the member a wait goes on (what the panel waits for is its own to say).
const STILL_TRYING = /still trying|still waiting|slow to answer|taking longer/i;

/**
 * Tour stops: every rail entry, then the two dialogs. `where(id)` is the
 * selector a stop draws in; `open`/`leave` move to and away from it.
 */
export function tourStops(driver) {
  const script = js(driver);
  const isDialog = (id) => DIALOGS.some(([entry]) => entry === id);
  const where = (id) => (isDialog(id) ? DIALOG : PANEL(id));
  const state = (id) => script(STATE, where(id));
  return {
    where,
    state,
    async open(id) {
      await script(`document.querySelector('.rail [data-module="' + arguments[0] + '"]').click()`, id);
    },
    async leave(id) {
      if (!isDialog(id)) return;
      await driver.actions().sendKeys('\uE00C').perform();
      await waitFor(driver, () => script(`return !document.querySelector('[role="dialog"]')`));
    },
    /** Clicks every "Try again" the stop shows. */
    retry: (id) =>
      script(`[...(document.querySelector(arguments[0])?.querySelectorAll('button') ?? [])]
        .filter((b) => b.textContent.trim() === 'Try again').forEach((b) => b.click())`, where(id)),
  };
}

/**
 * Takes one stop through `mode` and back: the stand-ins turn bad (for
 * 'stopped', once the stop has opened well: the service goes mid-session),
 * the stop must show text within 10 s and never a forbidden word or a
 * failed part; a wait still going at 10 s must say it is still trying, and
 * 'slow' answers (after `slowSeconds`, past that 10 s) are taken. Then
 * the services are well again, "Try again" is clicked where shown, and a
 * stop that was `healthy` when well must come back to it. Answers the
 * problems seen, each with the exact text.
 */
export async function throughMode(bad, id, name, mode, { healthy, slowSeconds = 11 }) {
  const driver = bad.app.driver;
  const stops = tourStops(driver);
  const problems = [];
  const label = `${mode}, ${name}`;
  const settled = (ms) => waitFor(driver, async () => !stillWaits(await stops.state(id)), ms).then(() => true, () => false);

  const goBad = async () => {
    if (mode === 'stopped') {
      // Open while well, then the services go and the member comes back to it.
      await stops.open(id);
      await settled(SHOWS_TEXT_MS);
      await bad.setMode('stopped');
      await stops.leave(id);
      await stops.open(id === 'settings' ? 'notes' : 'settings');
      await stops.open(id);
    } else {
      await bad.setMode(mode, { seconds: slowSeconds });
      await stops.open(id);
    }
    const opened = Date.now();
    const shown = await waitFor(driver, async () => (await stops.state(id)).text, SHOWS_TEXT_MS).catch(() => '');
    if (!shown) problems.push(`${label}: no text within ${SHOWS_TEXT_MS / 1000} s`);
    // A wait still going at 10 s says so; a slow answer is then given the time it takes.
    await settled(SHOWS_TEXT_MS - (Date.now() - opened));
    const at10 = await stops.state(id);
    if (stillWaits(at10) && !STILL_TRYING.test(at10.text)) {
      problems.push(`${label}: still waiting after ${SHOWS_TEXT_MS / 1000} s without saying it is still trying (${seen(at10)})`);
    }
    if (mode === 'html-503' && at10.frame && !at10.failed) problems.push(`${label}: shows the host's error page in its frame`);
    // A page in a frame asks for its own frames in turn, each as slow: two rounds of the delay.
    if (mode === 'slow') await settled(2 * slowSeconds * 1000 + SHOWS_TEXT_MS - (Date.now() - opened));
    problems.push(...(await screenProblems(driver, label)));
    if (mode === 'slow' && healthy) {
      const now = await stops.state(id);
      if (now.failed || stillWaits(now)) problems.push(`${label}: the answer after ${slowSeconds} s wasn't taken (${seen(now)})`);
    }
  };

  // Well again: "Try again" (where shown) brings back what a well service shows.
  const comeBack = async () => {
    let clicked = 0;
    const back = await waitFor(
      driver,
      async () => {
        const now = await stops.state(id);
        if (!now.failed && !stillWaits(now) && (now.text || now.frame)) return true;
        // Once more only after the last try has had its time: a click per poll would restart it for ever.
        if (now.failed && !now.loading && Date.now() - clicked > 3000) {
          clicked = Date.now();
          await stops.retry(id);
        }
        return false;
      },
      20000,
    ).catch(() => false);
    if (!back) problems.push(`${label}: not back 20 s after the service was well and Try again (${seen(await stops.state(id))})`);
    problems.push(...(await screenProblems(driver, `${label}, well again`)));
  };

  try {
    await goBad();
  } finally {
    await bad.setMode('well');
  }
  if (healthy) await comeBack();
  await stops.leave(id);
  return problems;
}

const oneLine = (text) => text.replace(/\s+/g, ' ').trim().slice(0, 200);
/** What a stop shows, for a finding: its failure and what it still waits for, else its text. */
const seen = (state) => {
  const parts = [state.failure && `failure: ${oneLine(state.failure)}`, state.waiting && `waiting: ${oneLine(state.waiting)}`].filter(Boolean);
  if (state.framePending && !state.failed) parts.push(`a frame still loading out of sight; text: ${oneLine(state.text)}`);
  if (parts.length) return parts.join('; ');
  return state.frame && !state.text ? 'a frame' : oneLine(state.text) || 'nothing';
};

/**
 * With every service well: the stops in tour order, each with whether it
 * settles without a failure (those must come back after each bad mode).
 */
export async function wellTour(driver) {
  const stops = tourStops(driver);
  const ids = [...(await railEntries(driver)).map((id) => [id, id]), ...DIALOGS];
  const tour = [];
  for (const [id, name] of ids) {
    await stops.open(id);
    const healthy = await waitFor(
      driver,
      async () => {
        const now = await stops.state(id);
        return (now.text || now.frame) && !stillWaits(now) && !now.failed;
      },
      SHOWS_TEXT_MS,
    ).then(() => true, () => false);
    tour.push({ id, name, healthy });
    await stops.leave(id);
  }
  return tour;
}

/**
 * The tests of one bad-day file: a signed-in window, a tour while well, then
 * one test per mode taking every stop through it (a subtest each). `known`
 * names, by "mode id", the stops whose fix hasn't landed: they are skipped
 * with that reason, unless VANTLE_BAD_DAY_ALL is set (to see whether it has).
 */
export function modeTours({ modes, known, title }) {
  let bad;
  let tour;
  before(async () => {
    bad = await startBadDay();
    tour = await wellTour(bad.app.driver);
    // Stops that don't settle even while well aren't held to coming back: name them.
    const unsettled = tour.filter((s) => !s.healthy).map((s) => s.name);
    if (unsettled.length) console.log(`# not settled while well (no come-back check): ${unsettled.join(', ')}`);
  });
  after(async () => {
    await bad?.stop();
  });
  for (const mode of modes) {
    test(`${mode}: ${title}`, async (t) => {
      for (const { id, name, healthy } of tour) {
        const skip = (!process.env.VANTLE_BAD_DAY_ALL && known[`${mode} ${id}`]) || false;
        await t.test(name, { skip }, async () => {
          assert.deepEqual(await throughMode(bad, id, name, mode, { healthy }), []);
        });
      }
    });
  }
}
