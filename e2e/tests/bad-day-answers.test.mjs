// The bad day with services that answer wrongly: every rail entry, the
// Plugins dialog and the Collectives dialog meet a 200 whose JSON is cut in
// half and nginx's HTML 503 page. Each says what is wrong in plain words
// within 10 s, and comes back with "Try again" once the service is well.
import { modeTours } from '../lib/badDay.mjs';

modeTours({
  modes: ['cut-json', 'html-503'],
  title: 'every panel and dialog says what is wrong in plain words and comes back',
  // Stops whose fix hasn't landed yet: "mode id" -> the finding that names it
  // (in the bad-day findings the team keeps); un-skip as each lands.
  known: {},
});
