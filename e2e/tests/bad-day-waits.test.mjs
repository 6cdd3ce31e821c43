// The bad day with services that keep the member waiting: every rail entry,
// the Plugins dialog and the Collectives dialog meet hosts that accept and
// never answer, that answer late, and that stop mid-session. Each shows
// text within 10 s, says it is still trying if it still waits then, takes a
// late answer, asks no failing host more than once a second, and comes back
// with "Try again" within 5 s of the service being well.
import { modeTours } from '../lib/badDay.mjs';

modeTours({
  modes: ['hang', 'slow', 'stopped'],
  title: 'every panel and dialog keeps the member told and comes back',
  // Stops whose fix hasn't landed yet: "mode id" -> the finding that names it
  // (in the bad-day findings the team keeps); un-skip as each lands.
  known: {},
});
