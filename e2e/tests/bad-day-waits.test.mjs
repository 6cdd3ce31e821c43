// The bad day with services that keep the member waiting: every rail entry,
// the Plugins dialog and the Collectives dialog meet hosts that accept and
// never answer, that answer late, and that stop mid-session. Each shows
// text within 10 s, says it is still trying if it still waits then, takes a
// late answer, and comes back with "Try again" once the service is well.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBadDay, throughMode, wellTour } from '../lib/badDay.mjs';

// Stops whose fix hasn't landed yet: "mode id" -> the finding that names it
// (in the bad-day findings the team keeps); un-skip as each lands.
const KNOWN = {
  'hang meet': 'F5: Meet waits silently past 10 s',
  'hang onchain': 'F6: On chain waits silently past 10 s',
  'hang identity': 'F7: Profile waits silently past 10 s; its Tamsel failure has no Try again',
  'hang plugins': 'F8: the Plugins dialog waits silently past 10 s',
  'stopped identity': "F9: Profile's Tamsel failure has no Try again",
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

for (const mode of ['hang', 'slow', 'stopped']) {
  test(`${mode}: every panel and dialog keeps the member told and comes back`, async (t) => {
    for (const { id, name, healthy } of tour) {
      await t.test(name, { skip: KNOWN[`${mode} ${id}`] ?? false }, async () => {
        assert.deepEqual(await throughMode(bad, id, name, mode, { healthy }), []);
      });
    }
  });
}
