// Shared by the chat benchmarks: the fakes on the ports a test build's pages
// call, a seeded homeserver, signing in through the fake door, opening chat in
// the real window, and the program's web process.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { children, treeMemory } from '../common.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';
import { startHomeserver } from '../../tests/fakes/matrix/server.mjs';
import { addUser, appendEvent, createRoom, getRoom, join } from '../../tests/fakes/matrix/store.mjs';

const require = createRequire(import.meta.url + '/../../../e2e/');
const { By } = require('selenium-webdriver');

export async function startFakes() {
  try {
    const services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
    const hs = await startHomeserver({ port: 47803, quiet: true });
    return { services, hs, close: async () => (await hs.close(), await services.close()) };
  } catch (e) {
    // Never wait for a test run that holds them: bench/chat/run gives the bench ports of its own.
    throw new Error(`the fakes' ports (47801-47803) are taken: run the bench through bench/chat/run (${e.message})`);
  }
}

/** Ada in `rooms` rooms, `members` people in the members room, `page` messages in every room. */
export function seed(hs, { rooms = 1, members = 2, page = 0 } = {}) {
  const store = hs.store;
  const me = hs.provision('u-ada', 'Ada').user_id;
  const membersRoom = getRoom(store, hs.membersRoom);
  const others = [];
  for (let i = 1; i < members; i += 1) {
    const id = addUser(store, `member${i}`, { displayname: `Member ${i}` });
    join(store, membersRoom, id);
    others.push(id);
  }
  const all = [membersRoom];
  for (let r = 1; r < rooms; r += 1) {
    const room = createRoom(store, me, { name: `Room ${String(r).padStart(3, '0')}`, preset: 'public_chat' });
    join(store, room, others[r % others.length]);
    all.push(room);
  }
  for (const [r, room] of all.entries()) {
    for (let m = 0; m < page; m += 1) {
      const sender = m % 3 ? others[(r + m) % others.length] : me;
      appendEvent(store, room, { type: 'm.room.message', sender, content: { msgtype: 'm.text', body: `Message ${m} in room ${r}` } });
    }
  }
  return { me, others };
}

export async function waitFor(check, ms = 60000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Signs Ada in through the fake door from the window's identity panel. */
export async function signIn(driver) {
  const script = (text) => driver.executeScript(text);
  await waitFor(() => script(`return !!document.querySelector('.rail') && !document.querySelector('.intro')`));
  await driver.findElement(By.css('.rail [data-module="identity"]')).click();
  // The identity panel loads its code when first opened: its button shows a moment later.
  const button = By.xpath(`//button[normalize-space()='Sign in with your passkey']`);
  await waitFor(async () => (await driver.findElements(button)).length > 0);
  await driver.findElement(button).click();
  const code = await waitFor(() => script(`return document.querySelector('.kit-code')?.textContent`));
  await fetch('http://127.0.0.1:47801/__control/approve', { method: 'POST', body: JSON.stringify({ code: code.replace('-', ''), userId: 'u-ada', displayName: 'Ada' }) });
  await waitFor(() => script(`return document.querySelector('.rail [data-module="identity"]').title === 'Profile: signed in as Ada'`));
}

/**
 * Clicks a rail button and answers the page's milliseconds until `shown` (a
 * selector) is in the document; given a list of selectors, the milliseconds
 * until each.
 */
export async function openPanel(driver, module, shown) {
  await driver.manage().setTimeouts({ script: 60000 });
  const times = await driver.executeAsyncScript(`
    const [module, wanted, done] = arguments;
    const started = performance.now();
    const times = wanted.map(() => null);
    const check = () => {
      wanted.forEach((s, i) => {
        if (times[i] === null && document.querySelector(s)) times[i] = performance.now() - started;
      });
      if (times.includes(null)) return false;
      observer.disconnect();
      done(times);
      return true;
    };
    const observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true, subtree: true });
    document.querySelector('.rail [data-module="' + module + '"]').click();
    check();`, module, [shown].flat());
  return Array.isArray(shown) ? times : times[0];
}

/** The web processes (page content) below `pid`. */
export function webProcesses(pid) {
  const found = [];
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    try {
      if (readFileSync(`/proc/${p}/comm`, 'latin1').startsWith('WebKitWebProces')) found.push(p);
    } catch {}
    stack.push(...children(p));
  }
  return found;
}

/** USS (kB) and CPU seconds (user and system) of the processes. */
export function usage(pids) {
  let uss = 0;
  let cpu = 0;
  for (const p of pids) {
    uss += treeMemory(p).uss;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      cpu += (Number(fields[11]) + Number(fields[12])) / 100; // clock ticks of USER_HZ
    } catch {}
  }
  return { uss, cpu };
}
