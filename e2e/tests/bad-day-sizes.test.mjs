// The bad day with answers of the wrong size and pace: every rail entry, the
// Plugins dialog and the Collectives dialog meet a 200 MB answer (no frame
// may wait more than a second, the web process may grow by 200 MiB at most)
// and an answer dripping a few bytes a second. Each says so in plain words
// within 10 s, asks no failing host more than once a second, and comes back
// with "Try again" once the service is well.
import { modeTours } from '../lib/badDay.mjs';

modeTours({
  modes: ['huge', 'drip'],
  title: 'every panel and dialog stays drawn, says what is wrong and comes back',
});
