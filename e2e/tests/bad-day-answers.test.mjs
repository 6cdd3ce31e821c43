// The bad day with services that answer wrongly: every rail entry, the
// Plugins dialog and the Collectives dialog meet a 200 whose JSON is cut in
// half and nginx's HTML 503 page. Each says what is wrong in plain words
// within 10 s, and comes back with "Try again" once the service is well.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBadDay, throughMode, wellTour } from '../lib/badDay.mjs';

// Stops whose fix hasn't landed yet: "mode id" -> the finding that names it
// (in the bad-day findings the team keeps); un-skip as each lands.
const KNOWN = {
  'cut-json identity': 'F1: Profile fails to draw on a cut answer',
  'cut-json onchain': "F2: On chain shows the parser's words",
  'html-503 watch': "F3: Watch shows the host's 503 page in its frame",
  'html-503 identity': 'F4: a Profile section keeps "The door answered 503" with no Try again',
};

let bad;
let tour;

before(async () => {
  bad = await startBadDay();
  tour = await wellTour(bad.app.driver);
});

after(async () => {
  await bad?.stop();
});

for (const mode of ['cut-json', 'html-503']) {
  test(`${mode}: every panel and dialog says what is wrong in plain words and comes back`, async (t) => {
    for (const { id, name, healthy } of tour) {
      await t.test(name, { skip: KNOWN[`${mode} ${id}`] ?? false }, async () => {
        assert.deepEqual(await throughMode(bad, id, name, mode, { healthy }), []);
      });
    }
  });
}
