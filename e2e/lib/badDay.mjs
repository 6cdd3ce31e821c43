// The bad day's shared steps: the words a member must never read, what is
// wrong on screen, and a signed-in window whose services sit behind
// misbehaving stand-ins on the test build's fixed ports, with a tour that
// takes every panel and dialog through one misbehaviour and back to well.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { programPids, startApp, waitFor } from './harness.mjs';
import { controlOf, pageReady, signIn } from './members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { startHomeserver } from '../../tests/fakes/matrix/server.mjs';
import { startLiveNotesRelay } from '../../tests/fakes/live-notes-relay/relay.mjs';
import { HOMESERVER_MODES, startMisbehaving, tooFast } from '../../tests/fakes/misbehaving/standin.mjs';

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
  ['Too Many Requests', /too many requests/i],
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
  // Handed out to members as the stand-in's address, so chat meets every mode too.
  const homeserver = await startHomeserver({ port: 0, quiet: true, url: 'http://127.0.0.1:47803' });
  const relay = await startLiveNotesRelay({ port: 0 });
  const hosts = [
    ['maker', 47801, services.maker],
    ['partner', 47802, services.partner],
    ['homeserver', 47803, homeserver.port],
    ['relay', 47804, relay.port],
  ];
  const standins = await Promise.all(hosts.map(([, port, target]) => startMisbehaving({ port, target })));
  const byHost = Object.fromEntries(hosts.map(([name], i) => [name, standins[i]]));
  // The fake's own port: its control routes answer whatever the stand-ins do.
  const control = controlOf(`http://127.0.0.1:${services.maker}`);
  const closeFakes = async () => {
    await Promise.all(standins.map((s) => s.close()));
    await Promise.all([services.close(), homeserver.close(), relay.close()]);
  };
  // A window signed in with every plugin added.
  const openWindow = async () => {
    const started = await startApp();
    try {
      const script = js(started.driver);
      await pageReady(started.driver);
      await script(`localStorage.setItem('vantle.installed.v2', arguments[0])`, JSON.stringify(PLUGINS));
      await started.driver.navigate().refresh();
      await pageReady(started.driver);
      await waitFor(started.driver, async () => (await railEntries(started.driver)).includes('onchain'));
      await resize(started.driver, 1180, 800);
      await signIn(started.driver, control, 'Ada', { userId: 'u-ada' });
    } catch (error) {
      await started.stop();
      throw error;
    }
    return started;
  };
  let app;
  try {
    app = await openWindow();
  } catch (error) {
    await closeFakes();
    throw error;
  }
  return {
    get app() {
      return app;
    },
    control,
    homeserver,
    /**
     * A window that no longer answers is ended (its web processes first, so
     * the driver can let go) and a new one opened and signed in.
     */
    async restart() {
      for (const pid of webProcesses(app.dataDir)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
      await app.stop();
      app = await openWindow();
    },
    /** The stand-ins by the host they stand for: maker, partner, homeserver, relay. */
    standins: byHost,
    /** The hosts a mode turns bad: the homeserver's own modes turn only the homeserver. */
    hostsOf: (mode) => (HOMESERVER_MODES.includes(mode) ? ['homeserver'] : Object.keys(byHost)),
    setMode: (mode, options) =>
      Promise.all(hosts.map(([name], i) => standins[i].setMode(HOMESERVER_MODES.includes(mode) && name !== 'homeserver' ? 'well' : mode, options))),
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
  // A loading line, or a part that says it is busy (a busy button aside: it waits for what it sends).
  const WAITS = '.kit-loading, [aria-busy="true"]:not(button)';
  const head = box.querySelector('.kit-header')?.innerText.trim() ?? '';
  const retries = [...box.querySelectorAll('button')].filter((b) => /^(Try again|Sign in again)$/.test(b.textContent.trim()));
  const failures = [...box.querySelectorAll('.kit-failure'), ...retries.map((b) => b.parentElement)];
  const ours = [...box.querySelectorAll('iframe')].filter((f) => /^https?:\\/\\/127\\.0\\.0\\.1:478/.test(f.src));
  const inView = (f) => {
    const r = f.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(f).opacity !== '0';
  };
  return {
    text: box.innerText.trim().replace(head, '').trim(),
    loading: !!box.querySelector(WAITS),
    waiting: [...box.querySelectorAll(WAITS)].map((l) => l.innerText.trim()).join(' | '),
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
    /** Clicks every "Try again" the stop shows ("Sign in again" where a service ended the session). */
    retry: (id) =>
      script(`[...(document.querySelector(arguments[0])?.querySelectorAll('button') ?? [])]
        .filter((b) => /^(Try again|Sign in again)$/.test(b.textContent.trim())).forEach((b) => b.click())`, where(id)),
  };
}

// The words that tell each cause apart, leniently: the panel's own sentence
// need only read as its cause. A mode whose answers may be taken as they are
// ('slow' in the end, 'wrong-type') is held to them only while it shows a
// wait or a failure.
const SLOW = /slow|still trying|still waiting|taking (too )?long|hasn't answered|not answered yet/i;
const UNREADABLE = /can(no|')t read|could(n't| not) read|unreadable|can(no|')t make sense|didn't make sense|doesn't make sense|not understand|garbled|incomplete|broken answer/i;
const ERROR = /error|isn't working|not working|answered \d{3}|something went wrong (on|at|with) /i;
export const CAUSES = {
  'cut-json': ['unreadable', UNREADABLE],
  'html-503': ['answered with an error', ERROR],
  hang: ['slow', SLOW],
  slow: ['slow', SLOW],
  stopped: ['couldn\'t reach', /can(no|')t reach|could(n't| not) reach|can(no|')t be reached|not reachable|unreachable|isn't answering|nothing answered|offline/i],
  drip: ['slow', SLOW],
  reset: ['broke off', /broke off|broken off|cut off|cut short|dropped|interrupted|connection (was )?(lost|reset|closed|ended)|stopped (answering )?halfway|ended (the answer )?(early|halfway|before)/i],
  huge: ['sent too much', /too (much|big|large|long an answer)|more than (this app|we) reads?|sent more/i],
  'wrong-type': ['unreadable', UNREADABLE],
  'wrong-shape': ['unreadable', UNREADABLE],
  'redirect-loop': ['answered with an error or unreadable', new RegExp(`${ERROR.source}|${UNREADABLE.source}|redirect|sen[dt]s? (this app|us|you) (somewhere else|elsewhere|round|around)|in circles|loop`, 'i')],
  'unknown-token': ['signed out', /sign(ed)? (you )?(in|out)|session (has )?(ended|expired)|log(ged)? (you )?(in|out)|expired/i],
  limit: ['asks to slow down', /slow down|\bbusy\b|asked (this app |us )?to wait|asks? (this app |us )?to wait|rate limit|wait (a while|\d+ s)/i],
  errors: ['answered with an error', ERROR],
};
// Modes whose answers are good in the end: a stop may simply take them.
const MAY_BE_TAKEN = ['slow', 'wrong-type'];

// How long a stop has to come back once its service is well.
export const RECOVERY_MS = 5000;
// A bad spell lasts at least this long, so a client that asks again at once after a failure is seen doing it.
const MIN_SPELL_MS = 4000;
// With 'huge': no frame waits longer than this, and the web process grows by at most this much.
const FRAME_GAP_MS = 1000;
const WEB_GROWTH_MIB = 200;
// How long a stop's bad spell may hold the tour, and how long a window that stopped answering has to answer again.
const SPELL_LIMIT_MS = 40000;
const THAW_LIMIT_MS = 30000;

/** The process ids of the program's web processes: each a WebKitWebProcess child of the program. */
function webProcesses(dataDir) {
  const programs = new Set(programPids(dataDir));
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'latin1');
      if (/^Name:\s+WebKitWebProces/m.test(status) && programs.has(Number(/^PPid:\s+(\d+)/m.exec(status)[1]))) found.push(Number(entry));
    } catch {}
  }
  return found;
}

/** The resident memory (KiB) of the program's web processes, read from /proc. */
export function webProcessKiB(dataDir) {
  let total = 0;
  for (const pid of webProcesses(dataDir)) {
    try {
      total += Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'latin1'))?.[1] ?? 0);
    } catch {}
  }
  return total;
}

// The page's longest wait between two frames since `start` (requestAnimationFrame's own times).
const FRAME_GAPS_START = `
  const g = (window.__frameGaps = { max: 0, last: performance.now(), on: true });
  const tick = (t) => {
    if (!g.on) return;
    g.max = Math.max(g.max, t - g.last);
    g.last = t;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;
const FRAME_GAPS_END = `
  const g = window.__frameGaps;
  if (!g) return null;
  g.on = false;
  return Math.max(g.max, performance.now() - g.last);`;

/** In chat, opens the first room listed and sends `text` from its composer, as far as chat lets the member. */
async function sendInChat(driver, text) {
  const script = js(driver);
  await script(`const row = document.querySelector('.chat-side-rows .chat-row[data-shape*="room"]');
    (row?.querySelector('button, [role="button"], a') ?? row)?.click()`);
  const composer = await waitFor(driver, () => driver.findElements({ css: '.chat-composer textarea' }).then((f) => f[0]), 3000).catch(() => null);
  if (!composer) return false;
  // A composer that takes no keys now (chat not ready) sends nothing: that is for the words to explain.
  return composer.sendKeys(text, '\uE007').then(() => true, () => false);
}

/** Whether the homeserver has been sent `text` as a message. */
const messageSent = (homeserver, text) => homeserver.log.some((r) => r.method === 'PUT' && /\/send\//.test(r.path) && r.body?.body === text);

/**
 * Takes one stop through `mode` and back: the stand-ins turn bad (for
 * 'stopped', once the stop has opened well: the service goes mid-session),
 * and the stop must show text within 10 s, never a forbidden word or a
 * failed part, and say its cause in words of its own (CAUSES); a wait still
 * going at 10 s must say it is still trying, and 'slow' answers (after
 * `slowSeconds`, past that 10 s) are taken. While bad, no host is asked
 * more than once a second after a failure (see `tooFast` in the stand-in);
 * with 'huge', no frame waits more than 1 s and the web process grows by at
 * most 200 MiB. In chat a room is opened and a message sent. Then the
 * services are well again, "Try again" is clicked where shown, and a stop
 * that was `healthy` when well must come back to it within 5 s (chat's
 * message reaching the homeserver too). Answers the problems seen, each
 * with the exact text.
 */
export async function throughMode(bad, id, name, mode, { healthy, hosts = [], slowSeconds = 11 }) {
  const driver = bad.app.driver;
  const script = js(driver);
  const stops = tourStops(driver);
  const problems = [];
  const label = `${mode}, ${name}`;
  const settled = (ms) => waitFor(driver, async () => !stillWaits(await stops.state(id)), ms).then(() => true, () => false);
  const turned = bad.hostsOf(mode);
  const [causeName, cause] = CAUSES[mode];
  const message = `Bad day ${mode} ${Date.now()}`;
  let sent = false;
  let spellFrom = 0;

  // With 'huge': the web process's memory, sampled while the spell lasts.
  let memory = null;
  const watchMemory = () => {
    const base = webProcessKiB(bad.app.dataDir);
    memory = { base, peak: base, timer: setInterval(() => (memory.peak = Math.max(memory.peak, webProcessKiB(bad.app.dataDir))), 250) };
  };

  const goBad = async () => {
    if (mode === 'stopped') {
      // Open while well, then the services go and the member comes back to it.
      await stops.open(id);
      await settled(SHOWS_TEXT_MS);
      spellFrom = Date.now();
      await bad.setMode('stopped');
      await stops.leave(id);
      await stops.open(id === 'settings' ? 'notes' : 'settings');
      await stops.open(id);
    } else {
      if (mode === 'huge') {
        watchMemory();
        await script(FRAME_GAPS_START);
      }
      spellFrom = Date.now();
      await bad.setMode(mode, { seconds: slowSeconds });
      await stops.open(id);
    }
    const opened = Date.now();
    const shown = await waitFor(driver, async () => (await stops.state(id)).text, SHOWS_TEXT_MS).catch(() => '');
    if (!shown) problems.push(`${label}: no text within ${SHOWS_TEXT_MS / 1000} s`);
    if (id === 'chat') sent = await sendInChat(driver, message);
    // A wait still going at 10 s says so; a slow answer is then given the time it takes.
    await settled(SHOWS_TEXT_MS - (Date.now() - opened));
    const at10 = await stops.state(id);
    if (stillWaits(at10) && !STILL_TRYING.test(at10.text)) {
      problems.push(`${label}: still waiting after ${SHOWS_TEXT_MS / 1000} s without saying it is still trying (${seen(at10)})`);
    }
    if (mode === 'html-503' && at10.frame && !at10.failed) problems.push(`${label}: shows the host's error page in its frame`);
    // The cause in words: wherever the stop shows a wait or a failure, and in
    // any stop that, well, asks a host this mode turned and got a failed answer.
    const metFailure = hosts.some((h) => turned.includes(h) && bad.standins[h].since(spellFrom).some((r) => r.failedAt != null));
    // A frame's page cut short is still an HTML page the engine draws: nothing tells it from a whole one, so a
    // frame that shows what the host sent (and no other text) isn't held to words for 'cut-json'.
    const pageAsSent = mode === 'cut-json' && at10.frame && !at10.text && !at10.failed && !stillWaits(at10);
    const tells = at10.failed || stillWaits(at10) || (healthy && metFailure && !MAY_BE_TAKEN.includes(mode) && !pageAsSent);
    if (tells && !cause.test(at10.text)) problems.push(`${label}: doesn't say the service ${causeName} (${seen(at10)})`);
    // A frame loads once its host check has read the page, and the page asks for its own frames in turn, each as slow:
    // three rounds of the delay.
    if (mode === 'slow') await settled(3 * slowSeconds * 1000 + SHOWS_TEXT_MS - (Date.now() - opened));
    const left = MIN_SPELL_MS - (Date.now() - spellFrom);
    if (left > 0) await new Promise((r) => setTimeout(r, left));
    problems.push(...(await screenProblems(driver, label)));
    if (mode === 'slow' && healthy) {
      const now = await stops.state(id);
      if (now.failed || stillWaits(now)) problems.push(`${label}: the answer after ${slowSeconds} s wasn't taken (${seen(now)})`);
    }
    if (mode === 'huge') {
      const gap = await script(FRAME_GAPS_END);
      if (gap > FRAME_GAP_MS) problems.push(`${label}: a frame waited ${Math.round(gap)} ms`);
    }
  };

  // The pace of every client while the hosts were bad.
  const countRequests = () => {
    for (const host of turned) {
      const fast = tooFast(bad.standins[host].since(spellFrom));
      if (fast) problems.push(`${label}: the ${host} host was asked ${fast.count} times within a second after a failure (${fast.paths.slice(0, 4).join(', ')})`);
    }
  };

  // Well again: "Try again" (where shown) brings back what a well service shows.
  const comeBack = async () => {
    let clicked = 0;
    const back = await waitFor(
      driver,
      async () => {
        const now = await stops.state(id);
        if (!now.failed && !stillWaits(now) && (now.text || now.frame) && (!sent || messageSent(bad.homeserver, message))) return true;
        // Once more only after the last try has had its time: a click per poll would restart it for ever.
        if (now.failed && !now.loading && Date.now() - clicked > 3000) {
          clicked = Date.now();
          await stops.retry(id);
        }
        return false;
      },
      RECOVERY_MS,
    ).catch(() => false);
    if (!back) {
      const unsent = sent && !messageSent(bad.homeserver, message) ? '; the message sent while bad never reached the homeserver' : '';
      problems.push(`${label}: not back ${RECOVERY_MS / 1000} s after the service was well and Try again (${seen(await stops.state(id))})${unsent}`);
    }
    problems.push(...(await screenProblems(driver, `${label}, well again`)));
  };

  // A window that stops answering (a frozen page) would hold the tour for
  // good: past the spell's limit it is a finding, the service is made well,
  // and the tour waits for the window to answer again.
  const limit = mode === 'slow' ? 3 * slowSeconds * 1000 + 2 * SHOWS_TEXT_MS : SPELL_LIMIT_MS;
  const spell = goBad();
  let timer;
  const frozen = await Promise.race([
    spell.then(() => false),
    new Promise((r) => (timer = setTimeout(() => r(true), limit))),
  ]).finally(() => clearTimeout(timer));
  if (memory) clearInterval(memory.timer);
  await bad.setMode('well');
  if (frozen) {
    const stuck = Date.now();
    const answers = await Promise.race([
      spell.then(() => true, () => true),
      new Promise((r) => setTimeout(() => r(false), THAW_LIMIT_MS)),
    ]);
    if (!answers) {
      problems.push(`${label}: the window stopped answering, and still didn't ${THAW_LIMIT_MS / 1000} s after the service was well (a new window goes on with the tour)`);
      spell.catch(() => {});
      await bad.restart();
      return problems;
    }
    problems.push(`${label}: the window stopped answering for ${Math.round((Date.now() - stuck + limit) / 1000)} s`);
  } else {
    await spell;
  }
  countRequests();
  if (memory && memory.peak - memory.base > WEB_GROWTH_MIB * 1024) {
    problems.push(`${label}: the web process grew by ${Math.round((memory.peak - memory.base) / 1024)} MiB`);
  }
  if (healthy) await comeBack();
  // What each host was asked, in ms from the spell's start: for a stop with problems, and for every stop with
  // VANTLE_BAD_DAY_REQUESTS=1 (to see a stop's pace by hand).
  if (process.env.VANTLE_BAD_DAY_REQUESTS || problems.length) {
    for (const [host, standin] of Object.entries(bad.standins)) {
      const asked = standin.since(spellFrom).map((r) => `${r.at - spellFrom} ${r.method} ${r.path} (${r.mode}${r.failedAt == null ? '' : `, failed at ${r.failedAt - spellFrom}`})`);
      if (asked.length) console.log(`# ${label}, ${host} asked: ${asked.join('; ')}`);
    }
  }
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

// Background requests that say nothing of what a stop itself asks for.
const BACKGROUND = /\/sync$/;

/**
 * With every service well: the stops in tour order, each with whether it
 * settles without a failure (those must come back after each bad mode) and
 * the hosts it asked while opening (those whose failure it must then tell).
 */
export async function wellTour(bad) {
  const driver = bad.app.driver;
  const stops = tourStops(driver);
  const ids = [...(await railEntries(driver)).map((id) => [id, id]), ...DIALOGS];
  const tour = [];
  for (const [id, name] of ids) {
    const from = Date.now();
    await stops.open(id);
    const healthy = await waitFor(
      driver,
      async () => {
        const now = await stops.state(id);
        return (now.text || now.frame) && !stillWaits(now) && !now.failed;
      },
      SHOWS_TEXT_MS,
    ).then(() => true, () => false);
    const hosts = Object.entries(bad.standins)
      // Only chat asks the homeserver; its requests go on after chat is left.
      .filter(([host, s]) => (host === 'homeserver' ? id === 'chat' : s.since(from).some((r) => !BACKGROUND.test(r.path))))
      .map(([host]) => host);
    tour.push({ id, name, healthy, hosts });
    await stops.leave(id);
  }
  return tour;
}

/**
 * The tests of one bad-day file: a signed-in window, a tour while well, then
 * one test per mode taking every stop through it (a subtest each), or only
 * the stops `at` names for a mode. `known` names, by "mode id", the stops
 * whose fix hasn't landed: they are skipped with that reason, unless
 * VANTLE_BAD_DAY_ALL is set (to see whether it has).
 */
export function modeTours({ modes, known = {}, title, at = {} }) {
  let bad;
  let tour;
  before(async () => {
    bad = await startBadDay();
    tour = await wellTour(bad);
    // Stops that don't settle even while well aren't held to coming back: name them.
    const unsettled = tour.filter((s) => !s.healthy).map((s) => s.name);
    if (unsettled.length) console.log(`# not settled while well (no come-back check): ${unsettled.join(', ')}`);
    console.log(`# hosts each stop asks: ${tour.map((s) => `${s.id} ${s.hosts.join('+') || '-'}`).join('; ')}`);
  });
  after(async () => {
    await bad?.stop();
  });
  const only = process.env.VANTLE_BAD_DAY_STOPS?.split(',');
  const onlyModes = process.env.VANTLE_BAD_DAY_MODES?.split(',');
  for (const mode of modes) {
    if (onlyModes && !onlyModes.includes(mode)) continue;
    test(`${mode}: ${title}`, async (t) => {
      for (const stop of tour) {
        if (at[mode] && !at[mode].includes(stop.id)) continue;
        // VANTLE_BAD_DAY_STOPS=watch,chat (and _MODES=huge) narrow a run by hand.
        if (only && !only.includes(stop.id)) continue;
        const skip = (!process.env.VANTLE_BAD_DAY_ALL && known[`${mode} ${stop.id}`]) || false;
        await t.test(stop.name, { skip }, async () => {
          const started = Date.now();
          const problems = await throughMode(bad, stop.id, stop.name, mode, stop);
          console.log(`# ${mode}, ${stop.name}: ${((Date.now() - started) / 1000).toFixed(1)} s, ${problems.length} problems`);
          assert.deepEqual(problems, []);
        });
      }
    });
  }
}
