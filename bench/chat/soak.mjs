// A room that keeps talking, in the real window: another member (a
// matrix-js-sdk client) writes into the open room every 200 ms, and the chat
// panel is left for another and opened again every 30 s. Every minute it prints
// the web process's USS, the document's node count and message rows, and the
// web process's CPU time per message; at the end, the growth over the last 10
// minutes (over all but the first two of a shorter run).
//   bench/chat/run <test build> soak [minutes]     (20 unless told)
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { session } from '../common.mjs';
import { openPanel, seed, signIn, startFakes, usage, waitFor, webProcesses } from './window.mjs';

const minutes = Number(process.argv[2] ?? 20);
if (!(minutes > 0)) throw new Error('soak: give the minutes to run as a positive number');
const require = createRequire(import.meta.url + '/../../../e2e/');
const sdk = await import(pathToFileURL(require.resolve('matrix-js-sdk')).href);
(await import(pathToFileURL(require.resolve('matrix-js-sdk/lib/logger.js')).href)).logger.setLevel('warn');

const fakes = await startFakes();
seed(fakes.hs, { rooms: 3, members: 10, page: 20 });
const login = fakes.hs.provision('bob', 'Bob');
const bob = sdk.createClient({ baseUrl: fakes.hs.baseUrl, accessToken: login.access_token, userId: login.user_id });
const roomId = login.room_id;

const s = await session(process.env.VANTLE_BINARY);
const { driver } = s;
const script = (text) => driver.executeScript(text);
let sent = 0;
let inFlight = 0;
let writer;
try {
  await signIn(driver);
  await openPanel(driver, 'chat', '.chat-body');
  const web = await waitFor(() => {
    const found = webProcesses(s.programPid());
    return found.length ? found : null;
  });

  writer = setInterval(() => {
    // A slow homeserver answer never lets sends pile up.
    if (inFlight > 10) return;
    inFlight += 1;
    const n = sent++;
    bob
      .sendEvent(roomId, 'm.room.message', { msgtype: 'm.text', body: `Soak message ${n}: the room keeps talking` }, `soak${n}`)
      .catch(() => {})
      .finally(() => (inFlight -= 1));
  }, 200);

  const started = Date.now();
  const samples = [];
  let lastSwitch = started;
  let last = { at: started, ...usage(web), sent: 0 };
  console.log(`chat soak: ${minutes} min, a message every 200 ms into the open room, panels switched every 30 s`);
  console.log('  min   web USS    nodes   rows   messages   CPU per message');
  for (let minute = 1; minute <= minutes; ) {
    await new Promise((r) => setTimeout(r, 250));
    const now = Date.now();
    if (now - lastSwitch >= 30000) {
      lastSwitch = now;
      await openPanel(driver, 'notes', 'main.panel-area[data-module="notes"]');
      await openPanel(driver, 'chat', '.chat-body');
    }
    if (now - started < minute * 60000) continue;
    const use = usage(web);
    const { nodes, rows } = await script(`return { nodes: document.getElementsByTagName('*').length, rows: document.querySelectorAll('[data-message-id]').length }`);
    const perMessage = ((use.cpu - last.cpu) * 1000) / Math.max(1, sent - last.sent);
    samples.push({ minute, uss: use.uss / 1024, nodes, rows, sent, perMessage });
    console.log(`  ${String(minute).padStart(3)}  ${(use.uss / 1024).toFixed(1).padStart(7)} MiB  ${String(nodes).padStart(6)}  ${String(rows).padStart(5)}  ${String(sent).padStart(9)}   ${perMessage.toFixed(2).padStart(6)} ms`);
    last = { at: now, ...use, sent };
    minute += 1;
  }

  const end = samples.at(-1);
  // After the first two minutes (start-up and the first screens), at most the last ten.
  const span = Math.max(1, Math.min(10, samples.length - 2));
  const from = samples[samples.length - 1 - span] ?? samples[0];
  const growth = end.uss - from.uss;
  const settled = samples.slice(Math.min(2, samples.length - 1));
  const perMessage = (list) => list.reduce((t, x) => t + x.perMessage, 0) / list.length;
  const firstHalf = settled.slice(0, Math.max(1, Math.floor(settled.length / 2)));
  const secondHalf = settled.slice(Math.floor(settled.length / 2));
  // The engine frees in cycles of several minutes, so the lowest figure of three minutes (what is kept) is set beside the point figures.
  const floor = (list) => Math.min(...list.map((x) => x.uss));
  const floorGrowth = floor(samples.slice(-3)) - floor(samples.slice(samples.length - 1 - span, samples.length - span + 2));
  console.log(`  USS growth over the last ${span} min: ${growth.toFixed(1)} MiB, lowest of three minutes to lowest of three: ${floorGrowth.toFixed(1)} MiB   goal: under 10 MiB per 10 min (${floorGrowth * (10 / Math.max(1, span)) < 10 ? 'met' : 'missed'})`);
  console.log(`  document nodes after the first minutes: ${Math.min(...settled.map((x) => x.nodes))} to ${Math.max(...settled.map((x) => x.nodes))}; message rows at most ${Math.max(...samples.map((x) => x.rows))}`);
  console.log(`  CPU per message: ${perMessage(firstHalf).toFixed(2)} ms in the first half, ${perMessage(secondHalf).toFixed(2)} ms in the second (goal: flat)`);
} finally {
  clearInterval(writer);
  await waitFor(() => inFlight === 0, 10000).catch(() => {});
  await s.stop();
  await fakes.close();
}
