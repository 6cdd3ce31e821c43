// Test support: a relay in memory with sockets shaped like the page's
// WebSocket. Every frame sent on a path goes to the other sockets on it; the
// relay can be taken down (open sockets close, new ones fail) and brought back.
export interface MemoryRelay {
  Socket: typeof WebSocket;
  /** Frames sent so far, by path. */
  sent: Map<string, Uint8Array[]>;
  down(): void;
  up(): void;
  /** Sends raw bytes to every socket on a path, as another client would. */
  inject(path: string, bytes: Uint8Array): void;
  sockets(path?: string): MemorySocket[];
}

interface MemorySocket {
  url: string;
  readyState: number;
  binaryType: string;
  onopen: ((e: Event) => void) | null;
  onmessage: ((e: MessageEvent) => void) | null;
  onclose: ((e: CloseEvent) => void) | null;
  onerror: ((e: Event) => void) | null;
  send(data: Uint8Array): void;
  close(): void;
}

export function memoryRelay(): MemoryRelay {
  let running = true;
  const open = new Set<MemorySocket>();
  const sent = new Map<string, Uint8Array[]>();
  const later = (fn: () => void) => void Promise.resolve().then(fn);
  const pathOf = (url: string) => new URL(url).pathname;

  const deliver = (from: MemorySocket | null, path: string, bytes: Uint8Array) => {
    for (const other of open) {
      if (other === from || pathOf(other.url) !== path) continue;
      const copy = bytes.slice().buffer;
      later(() => other.readyState === 1 && other.onmessage?.({ data: copy } as MessageEvent));
    }
  };

  class Socket implements MemorySocket {
    static CONNECTING = 0;
    static OPEN = 1;
    static CLOSING = 2;
    static CLOSED = 3;
    readyState = 0;
    binaryType = 'blob';
    onopen: ((e: Event) => void) | null = null;
    onmessage: ((e: MessageEvent) => void) | null = null;
    onclose: ((e: CloseEvent) => void) | null = null;
    onerror: ((e: Event) => void) | null = null;
    constructor(readonly url: string) {
      later(() => {
        if (this.readyState !== 0) return;
        if (!running) {
          this.onerror?.({} as Event);
          this.finish();
          return;
        }
        this.readyState = 1;
        open.add(this);
        this.onopen?.({} as Event);
      });
    }
    send(data: Uint8Array) {
      if (this.readyState !== 1) throw new Error('the socket is not open');
      const path = pathOf(this.url);
      sent.set(path, [...(sent.get(path) ?? []), data.slice()]);
      deliver(this, path, data);
    }
    close() {
      if (this.readyState >= 2) return;
      this.readyState = 2;
      later(() => this.finish());
    }
    private finish() {
      if (this.readyState === 3) return;
      this.readyState = 3;
      open.delete(this);
      this.onclose?.({} as CloseEvent);
    }
  }

  return {
    Socket: Socket as unknown as typeof WebSocket,
    sent,
    down() {
      running = false;
      for (const s of [...open]) s.close();
    },
    up() {
      running = true;
    },
    inject: (path, bytes) => deliver(null, path, bytes),
    sockets: (path) => [...open].filter((s) => !path || pathOf(s.url) === path),
  };
}
