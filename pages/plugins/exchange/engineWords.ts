// What the Exchange panel says about the engine itself: its download and
// why it isn't running, in our words.
import { companionFailure, type FailureRule } from '../../src/plugin-api';
import type { ExchangeStatus } from './engine';
import { megabytes } from './orderMath';

const RULES: FailureRule[] = [
  [/password this computer no longer has/, "The exchange engine was set up with a password this computer no longer has, so this app can't open it."],
  [/secure store/, "Couldn't read the exchange password from this computer's secure store. Unlock it, then try again."],
  [/answer about its set-up couldn't be read/, "The exchange engine sent an answer this app can't read. Try again, or switch it off."],
  [/^couldn't (open|set up) the exchange engine/, "The exchange engine didn't let this app sign in. Try again, or switch it off."],
];

/** Why the engine isn't running, as a sentence, with the back end's words for "Details". */
export function engineFailure(error: string | null | undefined) {
  return companionFailure(error, { program: 'The exchange engine', off: 'switch it off' }, RULES);
}

/** The download's line: its size only once the engine's size is known. */
export function fetchingText(status: Pick<ExchangeStatus, 'fetchedBytes' | 'fetchTotal'>): string {
  if (typeof status.fetchTotal !== 'number' || status.fetchTotal <= 0) return 'Fetching the exchange engine';
  return `Fetching the exchange engine (${megabytes(status.fetchedBytes)} of ${megabytes(status.fetchTotal)} MB)`;
}
