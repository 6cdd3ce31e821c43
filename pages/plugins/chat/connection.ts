// What is wrong with a running chat client's homeserver, from the answers its
// syncs get and the library's sync states. A server that answers (with an
// error, asking to slow down, with something unreadable or too much) is said
// so at once, never called lost. No answer at all is lost once the library's
// check of the server fails too ("ERROR"); a failed sync alone
// ("RECONNECTING") is often a long poll cut short and comes back at once, so
// it counts only once it has lasted the grace given.
import type { Trouble } from './homeserver';

export const CONNECTION_LOST = 'The connection to your chat server is lost. Still trying to reconnect…';

/** The bar's words while chat keeps trying, by cause. */
export const TROUBLE_WORDS: Record<Trouble, string> = {
  unreachable: CONNECTION_LOST,
  brokeOff: 'Your chat server broke off its answer. Still trying…',
  error: 'Your chat server answers with an error. Still trying…',
  slowDown: 'Your chat server asks this app to slow down. Trying again shortly…',
  unreadable: "Your chat server sent an answer this app can't read. Still trying…",
  tooBig: 'Your chat server sent more than this app reads. Still trying…',
};

/** Under the composer while a message waits to be sent again, by the cause of its last try. */
export const SENDING_WORDS: Record<Trouble, string> = {
  // The engine says the same of a server that can't be reached and of a connection cut under the answer.
  unreachable: "Your chat server can't be reached, or the connection to it dropped. Chat keeps trying to send your message.",
  brokeOff: 'Your chat server broke off its answer. Chat keeps trying to send your message.',
  error: 'Your chat server answers with an error. Chat keeps trying to send your message.',
  slowDown: 'Your chat server asks this app to slow down. Chat keeps trying to send your message.',
  unreadable: "Your chat server sent an answer this app can't read. Chat keeps trying to send your message.",
  tooBig: 'Your chat server sent more than this app reads. Chat keeps trying to send your message.',
};

/** Above the messages when reading older ones back failed, by the cause the server's answer gave. */
export const HISTORY_WORDS: Record<Trouble, string> = {
  unreachable: "Earlier messages couldn't be read: your chat server can't be reached, or the connection to it dropped.",
  brokeOff: "Earlier messages couldn't be read: your chat server broke off its answer.",
  error: "Earlier messages couldn't be read: your chat server answered with an error.",
  slowDown: "Earlier messages couldn't be read: your chat server asks this app to slow down.",
  unreadable: "Earlier messages couldn't be read: your chat server sent an answer this app can't read.",
  tooBig: "Earlier messages couldn't be read: your chat server sent more than this app reads.",
};
export const HISTORY_FAILED = "Earlier messages couldn't be read.";

const BACK = new Set(['PREPARED', 'SYNCING', 'CATCHUP']);

export class ConnectionWatch {
  /** What is said now, or null while all is well. */
  trouble: Trouble | null = null;
  /** The last failed sync's cause, said or not yet. */
  last: Trouble | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly onChange: (trouble: Trouble | null) => void,
    private readonly graceMs: number,
  ) {}

  /** The library's latest sync state. */
  saw(state: string) {
    if (state === 'ERROR') return this.become(this.last ?? 'unreachable');
    if (state === 'RECONNECTING') return this.wait();
    if (BACK.has(state)) {
      this.last = null;
      this.become(null);
    }
  }

  /** A sync (or the library's check of the server) failed so. */
  failed(trouble: Trouble) {
    this.last = trouble;
    // No answer may be a moment's: it waits for the grace, unless something is said already.
    if (trouble === 'unreachable' && !this.trouble) return this.wait();
    this.become(trouble);
  }

  /** The client is gone: nothing more to tell. */
  reset() {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.trouble = null;
    this.last = null;
  }

  private wait() {
    this.timer ??= setTimeout(() => this.become(this.last ?? 'unreachable'), this.graceMs);
  }

  private become(trouble: Trouble | null) {
    clearTimeout(this.timer);
    this.timer = undefined;
    if (trouble === this.trouble) return;
    this.trouble = trouble;
    this.onChange(trouble);
  }
}
