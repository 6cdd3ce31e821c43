// The bad day with services that answer wrongly: every rail entry, the
// Plugins dialog and the Collectives dialog meet a 200 whose JSON is cut in
// half, nginx's HTML 503 page and good JSON labelled as something else; chat
// meets a homeserver that ends the session, asks it to slow down, or fails
// every /sync (the other stops never ask the homeserver). Each says what is
// wrong in plain words within 10 s, asks no failing host more than once a
// second, and comes back with "Try again" once the service is well.
import { modeTours } from '../lib/badDay.mjs';

modeTours({
  modes: ['cut-json', 'html-503', 'wrong-type', 'unknown-token', 'limit', 'errors'],
  at: { 'unknown-token': ['chat'], limit: ['chat'], errors: ['chat'] },
  title: 'every panel and dialog says what is wrong in plain words and comes back',
  // Stops whose fix hasn't landed yet: "mode id" -> the finding that names it
  // (in the bad-day findings the team keeps); un-skip as each lands.
  known: {},
});
