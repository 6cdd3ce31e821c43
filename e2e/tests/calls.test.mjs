// Calls in the real window, in the partner edition: this engine has no
// WebRTC, so the call buttons are disabled and say why in plain words, and nothing connects;
// a ring from another member's Matrix client shows who calls; a consent ask
// answered both ways through the fake homeserver; the recording marks in the
// room header; and the member's recordings read from the fake service, one
// withdrawn. (Camera and microphone for frames: media-permission.test.mjs.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor } from '../lib/harness.mjs';
import { clickText, controlOf, openCollectives, pageReady, signIn, switchFromDialog } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { callMembership } from '../../tests/fakes/matrix/rtc.mjs';
import { startHomeserver } from '../../tests/fakes/matrix/server.mjs';

const NO_WEBRTC =
  "Calls can't carry sound or video in this window yet: this computer's web engine has no WebRTC. Join from another Matrix app, or from your browser.";
const ADA = '@u-ada:127.0.0.1';

let app;
let services;
let homeserver;
let bob;
let recorder;
let roomId;

const driver = () => app.driver;
const control = controlOf('http://127.0.0.1:47802');
const script = (text, ...args) => driver().executeScript(text, ...args);
const pageText = () => script('return document.body.innerText');
const showsText = (text) => waitFor(driver(), async () => (await pageText()).includes(text));
const header = () => script(`return document.querySelector('.chat-room-header')?.innerText ?? ''`);

/** Another member, talking to the homeserver directly as another Matrix app would. */
function member(localpart, displayname) {
  const login = homeserver.provision(localpart, displayname);
  const call = async (method, path, body) => {
    const response = await fetch(`${homeserver.baseUrl}/_matrix/client/v3${path}`, {
      method,
      headers: { Authorization: `Bearer ${login.access_token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return response.json();
  };
  const room = () => `/rooms/${encodeURIComponent(roomId)}`;
  return {
    userId: login.user_id,
    call,
    put: (type, key, content) => call('PUT', `${room()}/state/${encodeURIComponent(type)}/${encodeURIComponent(key)}`, content),
    send: (type, content) => call('PUT', `${room()}/send/${encodeURIComponent(type)}/${Date.now()}${Math.random()}`, content),
    state: () => call('GET', `${room()}/state`),
  };
}

const ownConsent = async () => (await bob.state()).find((e) => e.type === 'app.tovrin.call.consent' && e.state_key === ADA)?.content;

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  homeserver = await startHomeserver({ port: 47803 });
  app = await startApp();
  await pageReady(driver());
});

after(async () => {
  await app?.stop();
  await homeserver?.close();
  await services?.close();
});

test('in the partner edition, a direct room with Bob offers a call', async () => {
  await openCollectives(driver());
  await switchFromDialog(driver(), 'Tovrin', 'Add', 'Tovrin');
  await signIn(driver(), control, 'Ada', { userId: 'u-ada' });
  await driver().findElement(By.css('.rail [data-module="chat"]')).click();
  await waitFor(driver(), () => script(`return document.querySelector('.chat-room-header h2')?.textContent === 'Members'`), 30000);

  bob = member('bob', 'Bob');
  await driver().findElement(By.css('input[aria-label="Start a conversation with a Matrix address"]')).sendKeys(bob.userId, Key.ENTER);
  await waitFor(driver(), () => script(`return document.querySelector('.chat-room-header h2')?.textContent === 'Bob'`));
  roomId = await waitFor(driver(), async () => Object.keys((await bob.call('GET', '/sync?timeout=0')).rooms?.invite ?? {})[0]);
  await bob.call('POST', `/rooms/${encodeURIComponent(roomId)}/join`, {});
  await waitFor(driver(), async () => (await header()).includes('Call Bob'));
});

test('the engine has no WebRTC: the call buttons are disabled and say why, once, without connecting', async () => {
  assert.equal(await script('return typeof RTCPeerConnection'), 'undefined');
  await showsText(NO_WEBRTC);
  assert.equal((await pageText()).split(NO_WEBRTC).length - 1, 1);
  const buttons = await script(`return [...document.querySelectorAll('.chat-room-header button')].map((b) => [b.textContent, b.disabled])`);
  assert.deepEqual(buttons.filter(([label]) => /call/i.test(label)), [['Call Bob', true], ['Video call', true]]);
  assert.equal(await script(`return document.querySelectorAll('.chat-conversation [aria-busy], .chat-conversation .kit-spin').length`), 0);
  const asked = homeserver.log.filter((r) => r.path.startsWith('/livekit/') || r.path.includes('openid') || r.path.includes('call.member'));
  assert.deepEqual(asked, []);
});

test('a ring from Bob\'s Matrix app shows who calls, and "Not now" puts it away', async () => {
  const joined = callMembership(bob.userId, 'BOBDEV', roomId, 'http://127.0.0.1:47803/livekit/jwt');
  await bob.put(joined.type, joined.stateKey, joined.content);
  await waitFor(driver(), async () => (await header()).includes('1 in a call') && (await header()).includes('Join with video'));
  await bob.send('org.matrix.msc4075.call.notify', {
    application: 'm.call',
    call_id: '',
    notify_type: 'ring',
    'm.mentions': { user_ids: [], room: true },
    'app.tovrin.video': true,
  });
  await showsText('Bob is video calling you');
  const ring = await script(`return document.querySelector('.call-ring').innerText`);
  for (const label of ['Answer', 'Answer with video', 'Not now']) assert.ok(ring.includes(label), ring);
  await clickText(driver(), 'Not now');
  await waitFor(driver(), () => script(`return !document.querySelector('.call-ring')`));
});

test('a consent ask from Bob, answered yes and then no, reaches the homeserver', async () => {
  await bob.put('app.tovrin.call.consent', bob.userId, { ask: 'ask-1', agreed: true, asked: true, lk_room: roomId, ts: Date.now() });
  await showsText('Bob would like to record this call');
  await clickText(driver(), 'Yes, record');
  await waitFor(driver(), async () => (await ownConsent())?.ask === 'ask-1');
  assert.deepEqual(await ownConsent(), { ask: 'ask-1', agreed: true, lk_room: roomId, ts: (await ownConsent()).ts });
  await waitFor(driver(), async () => !(await pageText()).includes('would like to record'));

  await bob.put('app.tovrin.call.consent', bob.userId, { ask: 'ask-2', agreed: true, asked: true, lk_room: roomId, ts: Date.now() });
  await showsText('Bob would like to record this call');
  await clickText(driver(), 'No thanks');
  await waitFor(driver(), async () => (await ownConsent())?.ask === 'ask-2');
  assert.equal((await ownConsent()).agreed, false);
});

test('the room header marks a recording, and a room that records by itself says whose voices it keeps', async () => {
  await bob.put('app.tovrin.call.recording', '', { active: true, lk_room: roomId });
  await waitFor(driver(), async () => (await header()).includes('recording, you join with your microphone off'));

  recorder = member('recorder', 'Recorder');
  await bob.call('POST', `/rooms/${encodeURIComponent(roomId)}/invite`, { user_id: recorder.userId });
  await recorder.call('POST', `/rooms/${encodeURIComponent(roomId)}/join`, {});
  await bob.put('app.tovrin.call.auto', '', { on: true, agreed: [] });
  await showsText('This room records its calls by itself, and keeps only the voices of people who said yes.');
  await showsText('Your voice is not kept.');
  assert.match(await header(), /recording\b(?!,)/);

  await clickText(driver(), 'Record me');
  const wish = await waitFor(driver(), () =>
    homeserver.log.find((r) => r.userId === ADA && r.method === 'PUT' && r.path.includes('/send/m.room.message/') && r.body?.body === 'record me'),
  );
  assert.equal(wish.body.msgtype, 'm.text');
  await recorder.send('m.room.message', { msgtype: 'm.notice', body: 'Noted.', 'app.tovrin.call.optins': { agreed: [ADA, bob.userId] } });
  await showsText("Your voice is kept, and so are Bob's.");
  assert.ok((await pageText()).includes("Don't record me"));
});

test('the member\'s recordings are read from the service, and one is withdrawn', async () => {
  await clickText(driver(), 'Chat settings');
  await showsText('Call with Grace');
  const row = () => script(`return [...document.querySelectorAll('.call-recordings li')].map((li) => li.innerText.replace(/\\s+/g, ' '))`);
  const before = await row();
  assert.ok(before[0].includes('12 lines, with Grace'), before[0]);
  assert.ok(before[1].includes('1 line, with Grace, Lin'), before[1]);
  await driver().findElement(By.xpath(`//li[contains(., 'Call with Grace')]//button[normalize-space()='Withdraw']`)).click();
  await showsText('Delete your voice and your words from this call?');
  await clickText(driver(), 'Delete them');
  await showsText('Done. Your voice and words are gone from that call.');
  await waitFor(driver(), async () => (await row())[0].includes('withdrawn'));
  await clickText(driver(), 'Rooms');
});
