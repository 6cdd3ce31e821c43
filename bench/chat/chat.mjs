// Chat in the real window against the fake homeserver (see run): opening the
// panel to the first shown message, first through the sign-in service and
// again from the stored login after a reload; the chunk sizes; memory.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { session, treePss, median } from '../common.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { startHomeserver } from '../../tests/fakes/matrix/server.mjs';
import { addUser, appendEvent, createRoom, getRoom, join } from '../../tests/fakes/matrix/store.mjs';

const require = createRequire(import.meta.url + '/../../../e2e/');
const { By } = require('selenium-webdriver');

const runs = Number(process.env.BENCH_RUNS ?? 3);
const ROOMS = 100;
const MEMBERS = 500;
const PAGE = 50;
const dist = path.resolve(process.env.VANTLE_PAGES_DIST);

function seed(hs) {
  const store = hs.store;
  const me = hs.provision('u-ada', 'Ada').user_id;
  const members = getRoom(store, hs.membersRoom);
  const others = [];
  for (let i = 1; i < MEMBERS; i += 1) {
    const id = addUser(store, `member${i}`, { displayname: `Member ${i}` });
    join(store, members, id);
    others.push(id);
  }
  const rooms = [members];
  for (let r = 1; r < ROOMS; r += 1) {
    const room = createRoom(store, me, { name: `Room ${String(r).padStart(3, '0')}`, preset: 'public_chat' });
    join(store, room, others[r]);
    rooms.push(room);
  }
  for (const [r, room] of rooms.entries()) {
    for (let m = 0; m < PAGE; m += 1) {
      const sender = m % 3 ? others[(r + m) % others.length] : me;
      appendEvent(store, room, { type: 'm.room.message', sender, content: { msgtype: 'm.text', body: `Message ${m} in room ${r}` } });
    }
  }
}

/** Milliseconds from clicking the chat button to the first message on screen, and the scripts loaded meanwhile. */
async function openChat(driver) {
  await driver.manage().setTimeouts({ script: 60000 });
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const scripts = () => performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.endsWith('.js'));
    const before = new Set(scripts());
    const started = performance.now();
    const seen = () => document.querySelector('.chat-body');
    const observer = new MutationObserver(() => {
      if (!seen()) return;
      observer.disconnect();
      done({ ms: performance.now() - started, loaded: scripts().filter((n) => !before.has(n)) });
    });
    observer.observe(document.body, { childList: true, subtree: true });
    document.querySelector('.rail [data-module="chat"]').click();`);
}

async function waitFor(check, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function once() {
  const services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  const hs = await startHomeserver({ port: 47803, quiet: true });
  seed(hs);
  const s = await session(process.env.VANTLE_BINARY);
  const { driver } = s;
  const script = (text) => driver.executeScript(text);
  try {
    await waitFor(() => script(`return !!document.querySelector('.rail') && !document.querySelector('.intro')`));
    await driver.findElement(By.css('.rail [data-module="identity"]')).click();
    await driver.findElement(By.xpath(`//button[normalize-space()='Sign in with your passkey']`)).click();
    const code = await waitFor(() => script(`return document.querySelector('.kit-code')?.textContent`));
    await fetch('http://127.0.0.1:47801/__control/approve', { method: 'POST', body: JSON.stringify({ code: code.replace('-', ''), userId: 'u-ada', displayName: 'Ada' }) });
    await waitFor(() => script(`return document.querySelector('.rail [data-module="identity"]').title === 'Profile: signed in as Ada'`));

    const first = await openChat(driver);
    await new Promise((r) => setTimeout(r, 1500));
    const pss = treePss(s.driverPid);

    await driver.navigate().refresh();
    await waitFor(() => script(`return !!document.querySelector('.rail [data-module="chat"]') && !document.querySelector('.intro')`));
    const again = await openChat(driver);
    return { first: first.ms, again: again.ms, pss, loaded: first.loaded };
  } finally {
    await s.stop();
    await hs.close();
    await services.close();
  }
}

function chunks(loaded) {
  const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
  const entry = path.basename(/<script[^>]+src="\/?([^"]+\.js)"/.exec(html)[1]);
  const files = readdirSync(path.join(dist, 'assets')).filter((f) => f.endsWith('.js'));
  const read = (f) => readFileSync(path.join(dist, 'assets', f));
  const size = (list) => list.reduce((t, f) => t + brotliCompressSync(read(f)).length, 0);
  const library = files.filter((f) => read(f).includes('FetchHttpApi'));
  // The page's resource timings name the chunks loaded on opening; where the
  // app's scheme gives none, the chunks holding the library and the screen.
  let names = new Set(loaded.map((n) => path.basename(new URL(n).pathname)));
  if (!names.size) names = new Set([...library, ...files.filter((f) => read(f).includes('Show an alert on this computer when a message arrives'))]);
  return { entry: size([entry]), entryHasLibrary: library.includes(entry), chat: size(files.filter((f) => names.has(f))), count: names.size };
}

const results = [];
for (let i = 0; i < runs; i += 1) results.push(await once());
const c = chunks(results[0].loaded);
const kib = (n) => (n / 1024).toFixed(1).padStart(7);
console.log(`chat: ${ROOMS} rooms, ${MEMBERS} members in the members room, ${PAGE} messages each; median of ${runs} runs`);
console.log(`  open to first message, through the service  ${median(results.map((r) => r.first)).toFixed(0).padStart(6)} ms   (target: under 1000 ms)`);
console.log(`  open to first message, stored login         ${median(results.map((r) => r.again)).toFixed(0).padStart(6)} ms`);
console.log(`  web processes' memory afterwards (PSS)      ${(median(results.map((r) => r.pss)) / 1024).toFixed(1).padStart(6)} MiB`);
console.log(`  first page's script (brotli)               ${kib(c.entry)} KiB   holds the Matrix library: ${c.entryHasLibrary ? 'yes (target: no)' : 'no'}`);
console.log(`  chat chunks loaded on opening (brotli)     ${kib(c.chat)} KiB   in ${c.count} files`);
