// Whether a running chat client has lost its homeserver, from the library's
// sync states. The library calls a connection lost ("ERROR") once its check of
// the server fails too; a failed sync alone ("RECONNECTING") is often a long
// poll cut short and comes back at once, so it counts only once it has lasted
// the grace given (as long as a wait may go unexplained).

export const CONNECTION_LOST = 'The connection to your chat server is lost. Still trying to reconnect…';

const BACK = new Set(['PREPARED', 'SYNCING', 'CATCHUP']);

export class ConnectionWatch {
  lost = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly onChange: (lost: boolean) => void,
    private readonly graceMs: number,
  ) {}

  /** The library's latest sync state. */
  saw(state: string) {
    if (state === 'ERROR') return this.become(true);
    if (state === 'RECONNECTING') {
      this.timer ??= setTimeout(() => this.become(true), this.graceMs);
      return;
    }
    if (BACK.has(state)) this.become(false);
  }

  /** The client is gone: nothing more to tell. */
  reset() {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.lost = false;
  }

  private become(lost: boolean) {
    clearTimeout(this.timer);
    this.timer = undefined;
    if (lost === this.lost) return;
    this.lost = lost;
    this.onChange(lost);
  }
}
