// The private-messages program's local WebSocket: text commands out as
// {corrId, cmd}, answers matched back by corrId, everything else an event.
export type Json = Record<string, unknown>;

export const CONNECT_FAILED = 'simplex core ws connect failed';
export const DEFAULT_TIMEOUT_MS = 15_000;

type Socket = Pick<WebSocket, 'send' | 'close' | 'readyState'> & {
  onopen: ((e: Event) => void) | null;
  onerror: ((e: Event) => void) | null;
  onclose: ((e: CloseEvent) => void) | null;
  onmessage: ((e: MessageEvent) => void) | null;
};
export type SocketFactory = (url: string) => Socket;

const isObject = (v: unknown): v is Json => !!v && typeof v === 'object' && !Array.isArray(v);

export class SimplexClient {
  private next = 1;
  private readonly waiting = new Map<string, { resolve(resp: Json): void; reject(e: Error): void; timer: ReturnType<typeof setTimeout> }>();
  private readonly listeners = new Set<(event: Json) => void>();
  private readonly closeListeners = new Set<() => void>();
  private closed = false;

  private constructor(private readonly socket: Socket) {
    socket.onmessage = (e) => this.receive(e.data);
    socket.onclose = () => this.ended();
    socket.onerror = () => {};
  }

  /** Opens the socket; an error before it opens fails with CONNECT_FAILED. */
  static connect(url: string, open: SocketFactory = (u) => new WebSocket(u)): Promise<SimplexClient> {
    return new Promise((resolve, reject) => {
      let socket: Socket;
      try {
        socket = open(url);
      } catch {
        reject(new Error(CONNECT_FAILED));
        return;
      }
      socket.onopen = () => resolve(new SimplexClient(socket));
      socket.onerror = () => reject(new Error(CONNECT_FAILED));
      socket.onclose = () => reject(new Error(CONNECT_FAILED));
    });
  }

  /** Sends one command; resolves with its `resp`, fails with "timeout: {cmd}" when unanswered. */
  command(cmd: string, timeoutMs = DEFAULT_TIMEOUT_MS): Promise<Json> {
    const corrId = String(this.next++);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(corrId);
        reject(new Error(`timeout: ${cmd}`));
      }, timeoutMs);
      this.waiting.set(corrId, { resolve, reject, timer });
      try {
        this.socket.send(JSON.stringify({ corrId, cmd }));
      } catch {
        // A closed socket: the time-out answers for it, like a lost reply.
      }
    });
  }

  /** Every event (an incoming object without a known corrId); answers the unsubscribe. */
  onEvent(listener: (event: Json) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Called once when the socket closes. */
  onClose(listener: () => void): () => void {
    this.closeListeners.add(listener);
    return () => this.closeListeners.delete(listener);
  }

  close(): void {
    this.closed = true;
    this.socket.onclose = null;
    try {
      this.socket.close();
    } catch {
      /* already gone */
    }
    for (const { timer } of this.waiting.values()) clearTimeout(timer);
    this.waiting.clear();
    this.listeners.clear();
    this.closeListeners.clear();
  }

  private receive(data: unknown): void {
    if (typeof data !== 'string') return;
    let message: unknown;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (!isObject(message)) return;
    const corrId = typeof message.corrId === 'string' ? message.corrId : null;
    const pending = corrId !== null ? this.waiting.get(corrId) : undefined;
    if (pending && corrId !== null) {
      this.waiting.delete(corrId);
      clearTimeout(pending.timer);
      pending.resolve(isObject(message.resp) ? message.resp : {});
      return;
    }
    const event = isObject(message.resp) ? message.resp : message;
    for (const listener of [...this.listeners]) listener(event);
  }

  private ended(): void {
    if (this.closed) return;
    this.closed = true;
    for (const listener of [...this.closeListeners]) listener();
  }
}
