// Private chats between two copies of the real program, each with its own
// home, its own fake private-messages program and its own signed-in member.
// The two fakes meet through a relay folder the test gives them. A makes an
// invite link, B joins it; the hellos pass unseen, the invite service records
// the claim as verified, and messages go both ways. B's program then stops
// for good: B's view shows why, and "Try again" brings it back with the
// history. Last, a program that never answers on its socket: after 30 s of
// trying, B's view says it couldn't reach it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { endMarked, markFor, removeScratch, startApp, waitFor } from '../lib/harness.mjs';
import { appFolder, fakes, installCompanion } from '../lib/companions.mjs';
import { clickText, controlOf, pageReady, script, signIn, turnOnCheckIns } from '../lib/members.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

const control = controlOf('http://127.0.0.1:47801');
const LISTEN = (relay) => `relay ${relay}\nlisten\n`;

let services;
let scratch;
let relay;
const members = {};
const stores = [];
// Every copy started, stopped at the end even when its member's set-up failed half-way.
const apps = [];

const simplexFolder = (m) => path.join(appFolder(m.app.dataDir), 'simplex');
const text = (m) => script(m.app.driver, `return document.querySelector('.kit-page, main, body').innerText`);
async function explain(m, wait) {
  try {
    return await wait;
  } catch (error) {
    throw new Error(`${error.message}\n${m.name} shows:\n${await text(m).catch((e) => e.message)}`);
  }
}
const shows = (m, wanted) => explain(m, waitFor(m.app.driver, async () => (await text(m)).includes(wanted), 60000));
const contactLines = (m) => script(m.app.driver, `return [...document.querySelectorAll('.private-contact')].map((c) => c.innerText.replace(/\\s+/g, ' ').trim())`);
const shownMessages = (m) => script(m.app.driver, `return [...document.querySelectorAll('.private-message')].map((p) => p.textContent)`);

/**
 * A D-Bus session of its own with an unlocked keyring: two copies on one
 * desktop would otherwise share the secret store, and with it the check-in key.
 */
function ownSecretStore(dir) {
  for (const sub of ['data', 'run']) mkdirSync(path.join(dir, sub), { recursive: true, mode: 0o700 });
  const [address, pid] = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { encoding: 'utf8' }).trim().split('\n');
  const env = {
    ...process.env,
    ...markFor(dir),
    DBUS_SESSION_BUS_ADDRESS: address,
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_RUNTIME_DIR: path.join(dir, 'run'),
  };
  execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { env, input: 'vantle-tests', stdio: ['pipe', 'ignore', 'ignore'] });
  execFileSync('gnome-keyring-daemon', ['--start', '--components=secrets'], { env, stdio: 'ignore' });
  return {
    address,
    // The bus and the keyring daemons that kept their files in `dir`, ended and waited for.
    async stop() {
      try { process.kill(Number(pid), 'SIGTERM'); } catch {}
      await endMarked(dir, 2000);
    },
  };
}

async function startMember(name, userId) {
  const store = ownSecretStore(path.join(scratch, `${userId}-keyring`));
  stores.push(store);
  const app = await startApp({
    env: { DBUS_SESSION_BUS_ADDRESS: store.address },
    prepare: (dataDir) => {
      const dir = installCompanion(dataDir, 'simplex', 'simplex-chat-6.4.2', fakes.simplex);
      writeFileSync(path.join(dir, 'fake-script'), LISTEN(relay));
    },
  });
  apps.push(app);
  const member = { app, name };
  await pageReady(app.driver);
  member.session = await signIn(app.driver, control, name, { userId });
  await turnOnCheckIns(app.driver, control, member.session);

  await app.driver.findElement(By.css('.rail [data-module="chat"]')).click();
  await waitFor(app.driver, () => script(app.driver, `return !!document.querySelector('.chat-switch')`));
  await clickText(app.driver, 'Private chats');
  await shows(member, 'Switch on private chats');
  await clickText(app.driver, 'Switch on');
  await shows(member, 'Invite someone');
  return member;
}

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  scratch = mkdtempSync(path.join(os.tmpdir(), 'vantle-private-'));
  relay = path.join(scratch, 'relay');
  members.a = await startMember('Ada', 'u-ada');
  members.b = await startMember('Bo', 'u-bo');
});

after(async () => {
  for (const app of apps) await app.stop();
  for (const store of stores) await store.stop();
  await services?.close();
  await removeScratch(scratch);
});

test('an invite link made by one member is joined by the other, and the invite is recorded as verified', async () => {
  const { a, b } = members;
  await clickText(a.app.driver, 'Make an invite link');
  const link = await waitFor(a.app.driver, () => script(a.app.driver, `return document.querySelector('.private-link')?.textContent`));
  assert.match(link, /^simplex:/);

  await b.app.driver.findElement(By.css('input[placeholder="simplex:/invitation#…"]')).sendKeys(link);
  await clickText(b.app.driver, 'Join');
  await shows(b, 'Asked to connect. They appear below once their app answers.');

  // A's view confirms Bo once the claim comes back verified; B only has Ada's word for it.
  await explain(a, waitFor(a.app.driver, async () => (await contactLines(a)).some((l) => l === 'Bo You invited them. Recorded as a real invite. Open'), 60000));
  await explain(b, waitFor(b.app.driver, async () => (await contactLines(b)).some((l) => l === 'Ada (unconfirmed) Open'), 60000));

  const posts = (await control('log')).filter((r) => r.path === '/api/vantle/invite').map((r) => r.body);
  assert.deepEqual(posts.map((p) => p.type), ['mint', 'claim']);
  assert.equal(posts[1].to, 'Bo');
  assert.equal(posts[1].payload.from, 'Ada');
  const door = await control('door');
  const invited = door.checkins.filter((c) => c.kind === 'chat' && c.session.startsWith('chat:simplex:') && c.verified);
  assert.equal(new Set(invited.map((c) => c.session)).size, 1);
  assert.equal(invited.length, 2);
});

test('a message each way, and the hellos are never shown', async () => {
  const { a, b } = members;
  await clickText(a.app.driver, 'Open');
  await shows(a, 'verified invite');
  await shows(a, 'No messages yet. Say hello.');
  await a.app.driver.findElement(By.css('textarea[aria-label="Message Bo"]')).sendKeys('Hello Bo', Key.ENTER);
  await waitFor(a.app.driver, async () => (await shownMessages(a)).includes('Hello Bo'));

  await clickText(b.app.driver, 'Open');
  await waitFor(b.app.driver, async () => (await shownMessages(b)).includes('Hello Bo'), 30000);
  assert.equal(await script(b.app.driver, `return !!document.querySelector('.private-badge')`), false);
  await b.app.driver.findElement(By.css('textarea[aria-label="Message Ada"]')).sendKeys('Hi Ada', Key.ENTER);
  await waitFor(a.app.driver, async () => (await shownMessages(a)).includes('Hi Ada'), 30000);

  for (const m of [a, b]) {
    const shown = await shownMessages(m);
    assert.deepEqual(shown, ['Hello Bo', 'Hi Ada'], m.name);
    assert.equal((await text(m)).includes('tovrin.hello'), false, m.name);
  }
});

test("B's program stops for good: the view says so plainly, with the program's words behind Details, and Try again brings it back with the history", async () => {
  const { b } = members;
  const folder = simplexFolder(b);
  writeFileSync(path.join(folder, 'fake-script'), 'say the database is locked\nexit 1\n');
  const pid = Number(readFileSync(path.join(folder, 'core.pid'), 'utf8'));
  process.kill(pid, 'SIGKILL');
  // Given up, not one of the restarts on the way: the program keeps stopping.
  await shows(b, 'The messaging program keeps stopping');
  const details = await script(b.app.driver, `return [...document.querySelectorAll('.kit-details-text')].map((d) => d.textContent)`);
  assert.ok(details.includes('private messages stopped (exit status: 1): the database is locked'), JSON.stringify(details));
  assert.equal(await script(b.app.driver, `return !!document.querySelector('.private-conversation')`), false);

  writeFileSync(path.join(folder, 'fake-script'), LISTEN(relay));
  await clickText(b.app.driver, 'Try again');
  await shows(b, 'Invite someone');
  await clickText(b.app.driver, 'Open');
  await waitFor(b.app.driver, async () => (await shownMessages(b)).join('|') === 'Hello Bo|Hi Ada', 30000);
});

test("a program that never answers on its socket shows the Couldn't reach text after 30 s", async () => {
  const { b } = members;
  const folder = simplexFolder(b);
  writeFileSync(path.join(folder, 'fake-script'), 'deaf\n');
  process.kill(Number(readFileSync(path.join(folder, 'core.pid'), 'utf8')), 'SIGKILL');
  await shows(b, 'Opening your conversations');
  const started = Date.now();
  await explain(b, waitFor(b.app.driver, async () => (await text(b)).includes("Couldn't reach private chats on this computer. Switch it off and on again."), 60000));
  assert.ok(Date.now() - started > 25000, 'it kept trying for about 30 s');
});
