// Live notes: two members type 5,000 characters between them, one keystroke
// every few milliseconds each, in one room through the test relay. Prints the
// time from a keystroke on one side to the change in the other's document
// (median, 99th percentile) and the size of the stored document.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = process.argv[2];
const { joinRoom, Y } = await import(pathToFileURL(bundle).href);
const require = createRequire(path.join(here, '../../tests/fakes/package.json'));
const { WebSocket } = require('ws');
const { startLiveNotesRelay } = await import(pathToFileURL(path.join(here, '../../tests/fakes/live-notes-relay/relay.mjs')).href);

const TOTAL = Number(process.env.LIVE_NOTES_CHARS ?? 5000);
const GAP_MS = Number(process.env.LIVE_NOTES_GAP_MS ?? 4);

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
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

delays.sort((a, b) => a - b);
const pick = (q) => delays[Math.min(delays.length - 1, Math.floor(q * delays.length))];
const same = ada.text.toString() === grace.text.toString();
const stored = Y.encodeStateAsUpdate(ada.doc).length;
console.log(`live notes: ${TOTAL} characters typed by two members in ${(took / 1000).toFixed(1)} s, both notes ${same ? 'the same' : 'DIFFERENT'}`);
console.log(`  keystroke to the other's document: median ${pick(0.5).toFixed(2)} ms, 99th percentile ${pick(0.99).toFixed(2)} ms (${delays.length} seen, ${typedAt.size} lost)`);
console.log(`  stored document: ${stored} bytes for ${ada.text.length} characters (${(stored / Math.max(1, ada.text.length)).toFixed(2)} bytes a character)`);
console.log(`  relay: ${relay.counts.frames} frames, ${relay.counts.bytes} bytes`);

ada.provider.destroy();
grace.provider.destroy();
await sleep(50);
await relay.close();
process.exit(same && typedAt.size === 0 ? 0 : 1);
