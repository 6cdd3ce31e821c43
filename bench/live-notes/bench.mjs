// Live notes: two members type 5,000 characters between them, one keystroke
// every few milliseconds each, in one room through the test relay. Prints the
// time from a keystroke on one side to the change in the other's document
// (median, 99th percentile) and the size of the stored document. With
// VANTLE_BINARY (a test build), the same through two real windows too.
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { percentile } from '../common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = process.argv[2];
const { joinRoom, Y } = await import(pathToFileURL(bundle).href);
const require = createRequire(path.join(here, '../../tests/fakes/package.json'));
const { WebSocket } = require('ws');
const { startLiveNotesRelay } = await import(pathToFileURL(path.join(here, '../../tests/fakes/live-notes-relay/relay.mjs')).href);

const TOTAL = Number(process.env.LIVE_NOTES_CHARS ?? 5000);
const GAP_MS = Number(process.env.LIVE_NOTES_GAP_MS ?? 4);
const WINDOW_KEYS = Number(process.env.LIVE_NOTES_WINDOW_KEYS ?? 200);
const WINDOW_GAP_MS = Number(process.env.LIVE_NOTES_WINDOW_GAP_MS ?? 80);
// What two real windows were seen to reach: the figure.
const GOAL = { median: 11, p99: 32 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ms = (x) => `${x.toFixed(2).padStart(7)} ms`;
const spread = (xs) => `median ${ms(percentile(xs, 0.5))}, 99th percentile ${ms(percentile(xs, 0.99))}`;

async function nodeToNode() {
  const relay = await startLiveNotesRelay();
  const base = `ws://127.0.0.1:${relay.port}`;
  const [ada, grace] = await Promise.all([joinRoom(base, 'bench room', 'ada', WebSocket), joinRoom(base, 'bench room', 'grace', WebSocket)]);
  await Promise.all([ada.connected, grace.connected]);

  // A keystroke is one inserted item, named by its writer and clock.
  const typedAt = new Map();
  const delays = [];
  for (const [reader, writer] of [[ada, grace], [grace, ada]]) {
    reader.doc.on('update', (update, origin) => {
      if (origin !== reader.provider) return;
      const now = performance.now();
      for (const struct of Y.decodeUpdate(update).structs) {
        if (struct.id.client !== writer.doc.clientID) continue;
        for (let c = struct.id.clock; c < struct.id.clock + struct.length; c += 1) {
          const key = `${struct.id.client}:${c}`;
          const at = typedAt.get(key);
          if (at === undefined) continue;
          delays.push(now - at);
          typedAt.delete(key);
        }
      }
    });
  }

  const type = async (member, count, letter) => {
    for (let i = 0; i < count; i += 1) {
      const clock = Y.getState(member.doc.store, member.doc.clientID);
      typedAt.set(`${member.doc.clientID}:${clock}`, performance.now());
      member.text.insert(Math.floor(Math.random() * (member.text.length + 1)), letter);
      await sleep(GAP_MS);
    }
  };

  const started = performance.now();
  await Promise.all([type(ada, TOTAL / 2, 'a'), type(grace, TOTAL / 2, 'g')]);
  for (let i = 0; i < 500 && (typedAt.size > 0 || ada.text.length !== TOTAL || grace.text.length !== TOTAL); i += 1) await sleep(10);
  const took = performance.now() - started;

  const same = ada.text.toString() === grace.text.toString();
  const stored = Y.encodeStateAsUpdate(ada.doc).length;
  console.log(`live notes: ${TOTAL} characters typed by two members in ${(took / 1000).toFixed(1)} s, both notes ${same ? 'the same' : 'DIFFERENT'}`);
  console.log(`  keystroke to the other's document (Node to Node): ${spread(delays)} (${delays.length} seen, ${typedAt.size} lost)`);
  console.log(`  stored document: ${stored} bytes for ${ada.text.length} characters (${(stored / Math.max(1, ada.text.length)).toFixed(2)} bytes a character)`);
  console.log(`  relay: ${relay.counts.frames} frames, ${relay.counts.bytes} bytes`);

  ada.provider.destroy();
  grace.provider.destroy();
  await sleep(50);
  await relay.close();
  return { delays, ok: same && typedAt.size === 0 };
}

const node = await nodeToNode();
let ok = node.ok;
if (process.env.VANTLE_BINARY) {
  const { twoWindows } = await import('./windows.mjs');
  const w = await twoWindows({ keys: WINDOW_KEYS, gapMs: WINDOW_GAP_MS });
  const met = percentile(w.shown, 0.5) <= GOAL.median && percentile(w.shown, 0.99) <= GOAL.p99;
  console.log(`live notes through two windows: ${w.keys} keys (each window typing ${WINDOW_KEYS} in turn, one every ${WINDOW_GAP_MS} ms at most), both notes ${w.same ? 'the same' : 'DIFFERENT'}; ${w.frames} relay frames; load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`  key in one window to the character in the other's editor:  ${spread(w.shown)}`);
  console.log(`  ... to the other window's next frame after that:            ${spread(w.framed)}`);
  console.log(`  Node to Node in this run (no editor, no window):            ${spread(node.delays)}`);
  console.log(`  goal, as seen through two real windows:                     median 10-11 ms, 99th percentile 24-32 ms (${met ? 'met' : 'missed'})`);
  if (w.stages.wire.length) {
    console.log('  where the time goes, key by key:');
    console.log(`    key to its text going in (beforeinput):                 ${spread(w.stages.key)}`);
    console.log(`    text going in to its frame sent (editor, CRDT, seal):   ${spread(w.stages.toSent)}`);
    if (w.stages.seal.length) {
      console.log(`      of which to its seal started (editor, CRDT):          ${spread(w.stages.edit)}`);
      console.log(`      and seal started to sent (AES-GCM, the page's turn):  ${spread(w.stages.seal)}`);
    } else {
      console.log('      (sealed in the page\'s own turn: no WebCrypto seal to split it at)');
    }
    console.log(`    sent to arrived (both network processes, the relay):    ${spread(w.stages.wire)}`);
    console.log(`    arrived to the editor's update (open, CRDT, binding):   ${spread(w.stages.toUpdate)}`);
    if (w.stages.open.length) {
      console.log(`      of which to opened (AES-GCM, the page's turn):        ${spread(w.stages.open)}`);
      console.log(`      and opened to the editor's update (CRDT, binding):    ${spread(w.stages.apply)}`);
    } else {
      console.log('      (opened in the turn the frame arrived: no WebCrypto open to split it at)');
    }
    console.log(`    the editor's update to the character shown:             ${spread(w.stages.editor)}`);
    console.log(`    in the editor to the next frame:                        ${spread(w.stages.draw)}`);
    console.log(`    frames sent only after the typing window drew the key itself: ${w.stages.afterOwnFrame} of ${w.stages.wire.length}`);
  } else {
    console.log('  where the time goes: not traced (a key made other than one update frame)');
  }
  if (w.seal.length || w.open.length) console.log(`    each seal (WebCrypto AES-GCM, ${w.seal.length}): ${spread(w.seal)}; each open (${w.open.length}): ${spread(w.open)}`);
  if (w.dispatchTook.length) console.log(`    each editor update (${w.dispatchTook.length}, both windows): ${spread(w.dispatchTook)}`);
  const perKey = (used) =>
    Object.entries(used)
      .filter(([, spentMs]) => spentMs > 0)
      .sort((a, b) => b[1] - a[1])
      .map(([name, spentMs]) => `${name} ${(spentMs / w.keys).toFixed(2)}`)
      .join(', ');
  console.log(`  CPU time a key (ms, from /proc, 10 ms ticks averaged over ${w.keys} keys; WebDriver's typing included):`);
  console.log(`    typing window: ${perKey(w.work.typing)}`);
  console.log(`    other window:  ${perKey(w.work.reading)}`);
  console.log('  (both windows read one clock, performance.timeOrigin + performance.now(), which WebKit rounds to 1 ms)');
  ok &&= w.same;
}
process.exit(ok ? 0 : 1);
