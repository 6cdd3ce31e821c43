// Chat in the real window against the fake homeserver: signing in through the
// fake door opens chat in the members room; a second member, a real Matrix
// client in this test, writes and gets an answer that is also a check-in, and
// edits, answers and deletes as Matrix apps do; a direct conversation started
// by address; the history within the keyboard's reach; a desktop alert reaching a fake
// notification daemon on the test session's bus only while the window is in
// the background; and signing out of chat leaving nothing behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import * as sdk from 'matrix-js-sdk';
import { logger } from 'matrix-js-sdk/lib/logger.js';
import { startApp, waitFor, invoke } from '../lib/harness.mjs';
import { turnOnCheckIns } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { startHomeserver } from '../../tests/fakes/matrix/server.mjs';
import { startMisbehaving } from '../../tests/fakes/misbehaving/standin.mjs';
import { appendEvent, getRoom } from '../../tests/fakes/matrix/store.mjs';

// The library logs every request; the test's output keeps what goes wrong.
logger.setLevel('warn');
// It also arms a time-out timer for every request and never clears it (110 s
// for a sync): such timers must not hold this process open after the tests.
const arm = globalThis.setTimeout;
globalThis.setTimeout = (fn, ms, ...rest) => {
  const timer = arm(fn, ms, ...rest);
  if (ms >= 60000) timer.unref?.();
  return timer;
};

const daemonPath = fileURLToPath(new URL('../../tests/fakes/notifications/daemon.py', import.meta.url));
const maker = 'http://127.0.0.1:47801';

let app;
let services;
let homeserver;
let standin;
let daemon;
let bob;
const alerts = [];

const control = (route, body) =>
  fetch(`${maker}/__control/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
const script = (text, ...args) => app.driver.executeScript(text, ...args);
const find = (css) => app.driver.findElement(By.css(css));
const button = (name) => app.driver.findElement(By.xpath(`//button[normalize-space()='${name}']`));
const londonDate = () => new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/London' }).format(new Date());
const shownBodies = () => script(`return [...document.querySelectorAll('.chat-body')].map((b) => b.textContent)`);

function startDaemon() {
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', [daemonPath], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.once('error', reject);
    createInterface({ input: child.stdout }).on('line', (line) => {
      const record = JSON.parse(line);
      if ('ready' in record) return record.ready ? resolve(child) : reject(new Error('the notification name is taken'));
      alerts.push(record);
    });
    child.once('exit', (code) => reject(new Error(`the notification daemon exited with ${code}`)));
  });
}

/** Whether the page sees its window as focused; the test stands in for the desktop here. */
const setFocused = (focused) => script(`document.hasFocus = () => ${focused ? 'true' : 'false'};`);

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  // The homeserver behind a stand-in on its fixed port, which can make it slow or stop it mid-session.
  homeserver = await startHomeserver({ port: 0, url: 'http://127.0.0.1:47803' });
  standin = await startMisbehaving({ port: 47803, target: homeserver.port });
  daemon = await startDaemon();
  app = await startApp();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail') && !document.querySelector('.intro')`));
});

after(async () => {
  bob?.stopClient();
  await app?.stop();
  daemon?.kill('SIGTERM');
  await standin?.close();
  await homeserver?.close();
  await services?.close();
});

let membersRoom;

test('signing in through the door opens chat in the members room', async () => {
  await find('.rail [data-module="identity"]').click();
  await button('Sign in with your passkey').click();
  const shown = await waitFor(app.driver, () => script(`return document.querySelector('.kit-code')?.textContent`));
  const { session } = await control('approve', { code: shown.replace('-', ''), userId: 'u-ada', displayName: 'Ada' });
  await waitFor(app.driver, () => script(`return document.querySelector('.rail [data-module="identity"]').title === 'Profile: signed in as Ada'`));

  // Check-ins on, so a reply in chat counts as taking part.
  await turnOnCheckIns(app.driver, control, session);

  await find('.rail [data-module="chat"]').click();
  // The room's heading shows from the first sync already; its composer once chat is ready.
  await waitFor(app.driver, () => script(`return !!document.querySelector('textarea[aria-label="Message Members"]')`), 30000);
  membersRoom = homeserver.membersRoom;
  const stored = JSON.parse(await script(`return localStorage.getItem('vantle.matrix.session.v1')`));
  assert.deepEqual(stored, { baseUrl: 'http://127.0.0.1:47803', userId: '@u-ada:127.0.0.1' });
  const token = await invoke(app.driver, 'secret_get', { name: 'key.matrix.token' });
  assert.match(token.value, /^syt_/);
});

test('a second member writes, the message appears, and the reply goes back as a check-in', async () => {
  const login = homeserver.provision('bob', 'Bob');
  bob = sdk.createClient({ baseUrl: homeserver.baseUrl, accessToken: login.access_token, userId: login.user_id, deviceId: login.device_id });
  const prepared = new Promise((resolve) => bob.on(sdk.ClientEvent.Sync, (state) => state === 'PREPARED' && resolve()));
  await bob.startClient({ initialSyncLimit: 10 });
  await prepared;

  await bob.sendTextMessage(membersRoom, 'Hello from Bob');
  await waitFor(app.driver, async () => (await shownBodies()).includes('Hello from Bob'));

  const field = find('textarea[aria-label="Message Members"]');
  await field.sendKeys('Hi Bob', Key.ENTER);
  await waitFor(app.driver, async () =>
    bob.getRoom(membersRoom)?.getLiveTimeline().getEvents().some((e) => e.getContent().body === 'Hi Bob' && e.getSender() === '@u-ada:127.0.0.1'),
  );
  const checkin = await waitFor(app.driver, async () => (await control('door')).checkins.find((c) => c.kind === 'chat'));
  assert.deepEqual([checkin.session, checkin.verified], [`chat:${membersRoom}@${londonDate()}`, true]);
});

/** The rows of the conversation as shown: the text, whether marked edited, and the line naming whom it answers. */
const shownRows = () =>
  script(`return [...document.querySelectorAll('.chat-messages [data-message-id]')].map((r) => ({
    body: r.querySelector('.chat-body')?.textContent ?? '',
    edited: !!r.querySelector('.chat-edited'),
    answers: r.querySelector('.chat-answers')?.textContent ?? null,
  }))`);

test('what another Matrix app sends: an edit shows once, in place and marked; one by someone else changes nothing; a reply without its quote; a deletion leaves no row', async () => {
  const edit = (of, body) => ({ msgtype: 'm.text', body: `* ${body}`, 'm.new_content': { msgtype: 'm.text', body }, 'm.relates_to': { rel_type: 'm.replace', event_id: of } });
  const { event_id: asked } = await bob.sendTextMessage(membersRoom, 'Ada, are you coming on Monday?');
  await bob.sendMessage(membersRoom, edit(asked, 'Ada, are you coming on Monday at 15:00?'));
  const ada = bob.getRoom(membersRoom).getLiveTimeline().getEvents().find((e) => e.getSender() === '@u-ada:127.0.0.1' && e.getContent().body === 'Hi Bob');
  await bob.sendMessage(membersRoom, edit(ada.getId(), 'Bob wrote this'));
  await bob.sendMessage(membersRoom, {
    msgtype: 'm.text',
    body: '> <@bob:127.0.0.1> Ada, are you coming on Monday at 15:00?\n\nSee you there.',
    format: 'org.matrix.custom.html',
    formatted_body: `<mx-reply><blockquote><a href="https://matrix.to/#/${membersRoom}/${asked}">In reply to</a> <a href="https://matrix.to/#/@bob:127.0.0.1">@bob:127.0.0.1</a><br>Ada, are you coming?</blockquote></mx-reply>See you there.`,
    'm.relates_to': { 'm.in_reply_to': { event_id: asked } },
  });
  const { event_id: wrong } = await bob.sendTextMessage(membersRoom, 'Wrong room, sorry');
  await waitFor(app.driver, async () => (await shownBodies()).includes('Wrong room, sorry'));
  await bob.redactEvent(membersRoom, wrong);
  await bob.sendTextMessage(membersRoom, 'That is all');

  const settled = await waitFor(app.driver, async () => {
    const rows = await shownRows();
    const bodies = rows.map((r) => r.body);
    return bodies.includes('That is all') && !bodies.includes('Wrong room, sorry') && bodies.includes('Ada, are you coming on Monday at 15:00?') ? rows : null;
  }).catch(async () => assert.fail(JSON.stringify(await shownRows())));
  const about = settled.filter((r) => r.body.includes('Monday') || r.body.includes('Hi Bob') || r.body.includes('Bob wrote') || r.body.includes('See you'));
  assert.deepEqual(about, [
    { body: 'Hi Bob', edited: false, answers: null },
    { body: 'Ada, are you coming on Monday at 15:00?', edited: true, answers: null },
    { body: 'See you there.', edited: false, answers: 'In reply to Bob' },
  ]);
  assert.deepEqual(settled.filter((r) => !r.body.trim() || /^[*>]/.test(r.body)), []);
});

/** The width the address field's example needs, and the room it has: [needed, room]. */
const placeholderRoom = () =>
  script(`
    const field = document.querySelector('input[aria-label="Start a conversation with a Matrix address"]');
    const style = getComputedStyle(field);
    const ink = document.createElement('canvas').getContext('2d');
    ink.font = style.font;
    return [ink.measureText(field.placeholder).width, field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)];`);

test('the example address fits its field, and at 720 × 800 the conversation keeps the height', async () => {
  const wide = await placeholderRoom();
  assert.ok(wide[0] <= wide[1], `the placeholder needs ${wide[0]} px of ${wide[1]}`);
  const { width, height } = await app.driver.manage().window().getRect();
  await app.driver.manage().window().setRect({ width: 720, height: 800 });
  try {
    await waitFor(app.driver, () => script(`return window.innerWidth <= 720`));
    // The conversation has the screen; the rooms and people are a view of their own.
    assert.equal(await script(`return document.querySelector('.chat-side').offsetHeight`), 0);
    // Reading a size lays the page out at the window's new size: the message list takes what the side list gives way.
    const list = await script(`return document.querySelector('.chat-messages').getBoundingClientRect().height`);
    const parts = await script(`return ['.kit-header', '.chat-side', '.chat-room-header', '.call-area', '.chat-composer', '.rail', '.feedback-bar', '.chat-layout']
      .map((css) => css + ' ' + Math.round(document.querySelector(css)?.getBoundingClientRect().height ?? -1)).join(', ') + ', window ' + innerHeight`);
    assert.ok(list >= 200, `the message list is ${list} px tall (${parts})`);
    await button('Rooms').click();
    await waitFor(app.driver, () => script(`return document.querySelector('.chat-side').offsetHeight > 0`));
    const narrow = await placeholderRoom();
    assert.ok(narrow[0] <= narrow[1], `the placeholder needs ${narrow[0]} px of ${narrow[1]}`);
    await app.driver.findElement(By.xpath(`//nav//button[.//span[normalize-space()='Members']]`)).click();
    await waitFor(app.driver, () => script(`return document.querySelector('.chat-messages')?.offsetHeight > 0`));
  } finally {
    await app.driver.manage().window().setRect({ width, height });
  }
});

test('a direct conversation started by address', async () => {
  await find('input[aria-label="Start a conversation with a Matrix address"]').sendKeys('@bob:127.0.0.1', Key.ENTER);
  const invite = await waitFor(app.driver, () => bob.getRooms().find((r) => r.getMyMembership() === 'invite'));
  const own = invite.currentState.getStateEvents('m.room.member', '@bob:127.0.0.1');
  assert.deepEqual([own.getContent().is_direct, own.getSender()], [true, '@u-ada:127.0.0.1']);
  await waitFor(app.driver, () => script(`return document.querySelector('.chat-room-header h2')?.textContent === 'Bob'`));
});

test('a desktop alert shows while the window is in the background, and none while it is in view', async () => {
  await button('Chat settings').click();
  await app.driver.findElement(By.xpath(`//label[contains(., 'Show an alert on this computer')]/input`)).click();
  await waitFor(app.driver, () => script(`return localStorage.getItem('vantle.chat.alerts.v1') === '"on"'`));
  await button('Rooms').click();
  await app.driver.findElement(By.xpath(`//nav//button[.//span[normalize-space()='Members']]`)).click();
  await waitFor(app.driver, () => script(`return document.querySelector('.chat-room-header h2')?.textContent === 'Members'`));

  await setFocused(true);
  await bob.sendTextMessage(membersRoom, 'You are looking at this');
  await waitFor(app.driver, async () => (await shownBodies()).includes('You are looking at this'));

  await setFocused(false);
  await bob.sendTextMessage(membersRoom, 'Are you there?');
  await waitFor(app.driver, () => alerts.length > 0);
  assert.deepEqual(alerts, [{ app: alerts[0].app, summary: 'Bob in Members', body: 'Are you there?' }]);
  await setFocused(true);
});

test('a room that keeps talking keeps few rows in the document, and scrolling back brings the older ones in order', async () => {
  const room = getRoom(homeserver.store, membersRoom);
  for (let i = 0; i < 400; i += 1) {
    appendEvent(homeserver.store, room, { type: 'm.room.message', sender: '@bob:127.0.0.1', content: { msgtype: 'm.text', body: `Count ${i}` } });
  }
  await waitFor(app.driver, async () => (await shownBodies()).includes('Count 399'), 30000);
  const rows = () => script(`return document.querySelectorAll('[data-message-id]').length`);
  assert.ok((await rows()) < 100, `${await rows()} rows drawn`);

  const counts = async () => (await shownBodies()).filter((b) => b.startsWith('Count ')).map((b) => Number(b.slice(6)));
  await waitFor(app.driver, async () => {
    await script(`document.querySelector('.chat-messages').scrollTop = 0`);
    return (await counts()).includes(0);
  }, 60000);
  const shown = await counts();
  assert.deepEqual(shown, shown.map((_, i) => shown[0] + i));
  assert.ok((await rows()) < 100, `${await rows()} rows drawn`);
});

test('the keyboard reaches the history: Tab comes to the message list, and Page Up in it and in the composer scrolls back', async () => {
  const list = () => script(`const l = document.querySelector('.chat-messages'); return { top: Math.round(l.scrollTop), end: Math.round(l.scrollHeight - l.clientHeight) }`);
  await script(`const l = document.querySelector('.chat-messages'); l.scrollTop = l.scrollHeight`);
  await waitFor(app.driver, async () => (await list()).top >= (await list()).end - 2);
  // Forward from the room's heading, Tab comes to the list before the composer.
  await script(`document.querySelector('.chat-room-header h2').setAttribute('tabindex', '-1'); document.querySelector('.chat-room-header h2').focus()`);
  const reached = await waitFor(app.driver, async () => {
    const at = await script(`const a = document.activeElement; return a.matches('.chat-messages') ? [a.getAttribute('role'), a.getAttribute('aria-label')] : a.matches('textarea') ? 'composer' : null`);
    if (at) return at;
    await app.driver.actions().sendKeys(Key.TAB).perform();
    return null;
  });
  assert.deepEqual(reached, ['region', 'Messages']);

  const before = (await list()).top;
  await app.driver.actions().sendKeys(Key.PAGE_UP).perform();
  await waitFor(app.driver, async () => (await list()).top < before - 100).catch(async () => assert.fail(`Page Up in the list: ${before} → ${(await list()).top}`));
  await app.driver.actions().sendKeys(Key.ARROW_DOWN).perform();

  const field = find('textarea[aria-label="Message Members"]');
  await field.click();
  const inList = (await list()).top;
  await field.sendKeys(Key.PAGE_UP);
  await waitFor(app.driver, async () => (await list()).top < inList - 100).catch(async () => assert.fail(`Page Up in the composer: ${inList} → ${(await list()).top}`));
});

test('chat opens again from the stored login after a reload, without the sign-in service', async () => {
  const asked = async () => (await control('log')).filter((r) => r.path.endsWith('/pair/matrix')).length;
  const before = await asked();
  await app.driver.navigate().refresh();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail [data-module="chat"]') && !document.querySelector('.intro')`));
  await find('.rail [data-module="chat"]').click();
  // The room's heading shows from the first sync already; its composer once chat is ready.
  await waitFor(app.driver, () => script(`return !!document.querySelector('textarea[aria-label="Message Members"]')`), 30000);
  await waitFor(app.driver, async () => (await shownBodies()).includes('Count 399'), 30000);
  assert.equal(await asked(), before);
});

/**
 * Notes in the page when each text first shows (Date.now(), the test's clock too),
 * from before the next step, so a text shown for a moment is not missed.
 */
const watchTexts = (texts) =>
  script(`
    const texts = arguments[0];
    window.__firstSeen = {};
    const look = () => {
      const shown = document.body.textContent;
      for (const t of texts) if (!(t in window.__firstSeen) && shown.includes(t)) window.__firstSeen[t] = Date.now();
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
    look();`, texts);
const firstSeen = () => script(`return window.__firstSeen`);

const LOST = 'The connection to your chat server is lost. Still trying to reconnect…';
const SLOW = 'Your chat server is slow to answer. Still trying…';
const composerValue = (name) => script(`return document.querySelector('textarea[aria-label="Message ${name}"]')?.value`);
const shownText = (text) => script(`return document.body.textContent.includes(arguments[0])`, text);

test('a homeserver that stops mid-session: the lost-connection bar within 10 s, gone once it is back, and what was typed meanwhile kept', async () => {
  // The conversation with Bob has no messages yet: it says so throughout.
  await app.driver.findElement(By.xpath(`//nav//button[.//span[normalize-space()='Bob']]`)).click();
  await waitFor(app.driver, () => shownText('Start the conversation'));
  await watchTexts([LOST]);
  await standin.setMode('stopped');
  const stopped = Date.now();
  const lostAt = await waitFor(app.driver, async () => (await firstSeen())[LOST], 20000);
  assert.ok(lostAt - stopped <= 10000, `the bar showed ${lostAt - stopped} ms after the server stopped`);

  const field = find('textarea[aria-label="Message Bob"]');
  await field.sendKeys('typed while away');
  await standin.setMode('well');
  await waitFor(app.driver, async () => !(await shownText(LOST)), 30000);
  assert.equal(await composerValue('Bob'), 'typed while away');
  assert.ok(await shownText('Start the conversation'));
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.DELETE);
  await waitFor(app.driver, async () => (await composerValue('Bob')) === '');
});

test('a homeserver slow to answer: a returning member reads so within 10 s, never the first-time card, and chat opens when the answers come', async () => {
  await standin.setMode('slow', { seconds: 12 });
  await app.driver.navigate().refresh();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail [data-module="chat"]') && !document.querySelector('.intro')`));
  await watchTexts([SLOW, 'makes it the first time', "Chat can't be reached"]);
  const asked = await script(`const t = Date.now(); document.querySelector('.rail [data-module="chat"]').click(); return t;`);
  const slowAt = await waitFor(app.driver, async () => (await firstSeen())[SLOW], 20000);
  assert.ok(slowAt - asked <= 10000, `the slow sentence showed ${slowAt - asked} ms after chat was asked for`);

  // The answers held so far come at their time, and the rest at once.
  await standin.setMode('well');
  await waitFor(app.driver, async () => (await composerValue('Members')) != null, 30000);
  assert.deepEqual(Object.keys(await firstSeen()), [SLOW]);
});

const UNREADABLE = "Your chat server sent an answer this app can't read. Still trying…";
const ERRORS = 'Your chat server answers with an error. Still trying…';
const SLOW_DOWN = 'Your chat server asks this app to slow down. Chat keeps trying to send your message.';
const NO_ROOMS = ['No rooms yet.', 'Choose a room'];
// The sync waiting at the homeserver answers with news; the next one meets what the homeserver answers now.
const wakeSync = () =>
  appendEvent(homeserver.store, getRoom(homeserver.store, membersRoom), { type: 'm.room.message', sender: '@bob:127.0.0.1', content: { msgtype: 'm.text', body: 'news to end the wait' } });
const openChatAgain = async (watched) => {
  await app.driver.navigate().refresh();
  await waitFor(app.driver, () => script(`return !!document.querySelector('.rail [data-module="chat"]') && !document.querySelector('.intro')`));
  await watchTexts(watched);
  return script(`const t = Date.now(); document.querySelector('.rail [data-module="chat"]').click(); return t;`);
};

test('a homeserver whose syncs answer {}: said within 10 s, asked at most once a second, and never read as no rooms', async () => {
  await waitFor(app.driver, async () => (await composerValue('Members')) != null, 30000);
  // Bob's own client would meet the same syncs: only Ada's window is under test.
  bob.stopClient();
  await watchTexts([UNREADABLE, LOST, ...NO_ROOMS]);
  const from = homeserver.log.length;
  homeserver.answerSync({ status: 200, body: {} });
  const broken = Date.now();
  await wakeSync();
  const saidAt = await waitFor(app.driver, async () => (await firstSeen())[UNREADABLE], 20000);
  assert.ok(saidAt - broken <= 10000, `said ${saidAt - broken} ms after the syncs broke`);
  // Fifteen seconds of asking: every request to the homeserver counts, whichever part of the library makes it.
  await new Promise((r) => setTimeout(r, broken + 15000 - Date.now()));
  const asked = homeserver.log.slice(from).filter((e) => e.userId !== '@bob:127.0.0.1').map((e) => e.path);
  assert.ok(asked.length <= 15, `${asked.length} requests in 15 s: ${asked.join(' ')}`);

  // Opened again while the syncs still answer {}: the words, never an empty account.
  const opened = await openChatAgain([UNREADABLE, ...NO_ROOMS, LOST]);
  const again = await waitFor(app.driver, async () => (await firstSeen())[UNREADABLE] ?? (await shownText("sent an answer this app can't read") && Date.now()), 20000);
  assert.ok(again - opened <= 10000, `said ${again - opened} ms after chat was opened again`);
  homeserver.answerSync(null);
  await waitFor(app.driver, async () => {
    if (await composerValue('Members') != null) return true;
    const retry = await app.driver.findElements(By.xpath(`//button[normalize-space()='Try again']`));
    if (retry.length) await retry[0].click().catch(() => {});
    return false;
  }, 30000);
  const seen = Object.keys(await firstSeen());
  for (const words of [...NO_ROOMS, LOST]) assert.ok(!seen.includes(words), `showed "${words}"`);
});

test('errors and slowing down said as such: 500 on every sync is no lost connection, and a message the server refuses for now goes once it is well', async () => {
  await watchTexts([ERRORS, LOST, SLOW_DOWN, 'Too Many Requests']);
  homeserver.answerSync({ status: 500, body: { errcode: 'M_UNKNOWN', error: 'Internal server error' } });
  const broken = Date.now();
  await wakeSync();
  const saidAt = await waitFor(app.driver, async () => (await firstSeen())[ERRORS], 20000);
  assert.ok(saidAt - broken <= 10000, `said ${saidAt - broken} ms after the syncs broke`);
  homeserver.answerSync(null);
  await waitFor(app.driver, async () => !(await shownText(ERRORS)), 30000);

  // Sending refused with 429 more often than the library would try by itself.
  const limited = { errcode: 'M_LIMIT_EXCEEDED', error: 'Too Many Requests', retry_after_ms: 1500 };
  await fetch(`${homeserver.baseUrl}/__control/script`, { method: 'POST', body: JSON.stringify({ method: 'PUT', path: '/_matrix/client/v3/rooms/', status: 429, body: limited, times: 7 }) });
  await find('textarea[aria-label="Message Members"]').sendKeys('sent once the server lets it', Key.ENTER);
  await waitFor(app.driver, async () => (await firstSeen())[SLOW_DOWN], 20000);
  const sent = () => getRoom(homeserver.store, membersRoom).events.some((e) => e.content?.body === 'sent once the server lets it');
  await waitFor(app.driver, sent, 60000);
  await waitFor(app.driver, async () => !(await shownText(SLOW_DOWN)) && !(await shownText('Sending…')), 30000);
  assert.equal(await composerValue('Members'), '');
  const seen = Object.keys(await firstSeen());
  for (const words of [LOST, 'Too Many Requests']) assert.ok(!seen.includes(words), `showed "${words}"`);
});

test('signing out of chat removes the login, every draft and the token', async () => {
  const token = (await invoke(app.driver, 'secret_get', { name: 'key.matrix.token' })).value;
  await find('textarea[aria-label="Message Members"]').sendKeys('words never sent');
  await waitFor(app.driver, () => script(`return (localStorage.getItem('vantle.matrix.drafts.v1') || '').includes('words never sent')`));

  await button('Chat settings').click();
  await button('Sign out of chat').click();
  await waitFor(app.driver, () => script(`return [...document.querySelectorAll('h2')].some((h) => h.textContent === 'Open chat')`));
  assert.equal(await script(`return localStorage.getItem('vantle.matrix.session.v1')`), null);
  assert.equal(await script(`return localStorage.getItem('vantle.matrix.drafts.v1')`), null);
  assert.deepEqual(await invoke(app.driver, 'secret_get', { name: 'key.matrix.token' }), { ok: true, value: null });
  const whoami = await fetch(`${homeserver.baseUrl}/_matrix/client/v3/account/whoami`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(whoami.status, 401);
});
