// The bad day with answers that break: every rail entry, the Plugins dialog
// and the Collectives dialog meet a connection reset halfway through the
// body, a redirect back to the same address for ever, and answers of the
// wrong shape ({}, [], numbers as strings, nesting deeper than a walk goes).
// Each says what is wrong in plain words within 10 s, asks no failing host
// more than once a second, and comes back with "Try again" once well.
import { modeTours } from '../lib/badDay.mjs';

modeTours({
  modes: ['reset', 'redirect-loop', 'wrong-shape'],
  title: 'every panel and dialog says what broke in plain words and comes back',
  known: {},
});
