// Carries one live note between the members in a room: CRDT updates, the whole
// document now and then, and presence, each sealed with the room's key and sent
// through the relay, which passes every frame to the other sockets in the room.
import * as decoding from 'lib0/decoding';
import { applyAwarenessUpdate, encodeAwarenessUpdate, removeAwarenessStates, type Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { FRAME_AWARENESS, FRAME_SNAPSHOT, FRAME_UPDATE, openFrame, sealFrame, type RoomKey } from './frames';
import { relayAddress } from './room';

export type ProviderStatus = 'connecting' | 'connected' | 'disconnected';
type StatusHandler = (event: { status: ProviderStatus }) => void;

export const RETRY_MS = 2000;
export const SNAPSHOT_DELAY_MS = 1200;

interface AwarenessChange {
  added: number[];
  updated: number[];
  removed: number[];
}

/** The clients an awareness update speaks for. */
function awarenessClients(update: Uint8Array): number[] {
  const decoder = decoding.createDecoder(update);
  const clients: number[] = [];
  const count = decoding.readVarUint(decoder);
  for (let i = 0; i < count; i += 1) {
    clients.push(decoding.readVarUint(decoder));
    decoding.readVarUint(decoder);
    decoding.readVarString(decoder);
  }
  return clients;
}

/** A binary message's bytes (from this page's socket or another realm's); null for text. */
function asBytes(data: unknown): Uint8Array | null {
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (Object.prototype.toString.call(data) === '[object ArrayBuffer]') return new Uint8Array(data as ArrayBuffer);
  return null;
}

export class SharedNoteProvider {
  private socket: WebSocket | null = null;
  private destroyed = false;
  private retry: ReturnType<typeof setTimeout> | null = null;
  private snapshotTimer: ReturnType<typeof setTimeout> | null = null;
  private handlers = new Set<StatusHandler>();
  // Clients heard from on the current connection: each new one gets our whole document once,
  // so a member who opens the room after the others sees the note without waiting for a keystroke.
  private heard = new Set<number>();
  private readonly url: string;

  constructor(
    relayBase: string,
    roomId: string,
    private readonly doc: Y.Doc,
    private readonly key: RoomKey,
    private readonly awareness: Awareness,
    private readonly Socket: typeof WebSocket = WebSocket,
  ) {
    this.url = relayAddress(relayBase, roomId);
    doc.on('update', this.onDocUpdate);
    awareness.on('update', this.onAwarenessUpdate);
    this.connect();
  }

  on(event: 'status', handler: StatusHandler): void {
    if (event === 'status') this.handlers.add(handler);
  }

  off(event: 'status', handler: StatusHandler): void {
    if (event === 'status') this.handlers.delete(handler);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    if (this.retry) clearTimeout(this.retry);
    if (this.snapshotTimer) clearTimeout(this.snapshotTimer);
    this.retry = this.snapshotTimer = null;
    this.doc.off('update', this.onDocUpdate);
    this.awareness.off('update', this.onAwarenessUpdate);
    this.handlers.clear();
    const socket = this.socket;
    this.socket = null;
    if (!socket) return;
    if (socket.readyState !== this.Socket.OPEN) {
      socket.close();
      return;
    }
    // Tell the others we left; the socket sends it before it closes.
    const me = this.doc.clientID;
    removeAwarenessStates(this.awareness, [me], this);
    socket.send(sealFrame(this.key, FRAME_AWARENESS, encodeAwarenessUpdate(this.awareness, [me])));
    socket.close();
  }

  private emit(status: ProviderStatus): void {
    for (const handler of [...this.handlers]) handler({ status });
  }

  private connect(): void {
    if (this.destroyed) return;
    this.emit('connecting');
    let socket: WebSocket;
    try {
      socket = new this.Socket(this.url);
    } catch {
      this.scheduleRetry();
      return;
    }
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    socket.onopen = () => this.onOpen(socket);
    socket.onmessage = (event: MessageEvent) => this.onMessage(socket, event.data);
    socket.onclose = () => this.onClose(socket);
    socket.onerror = () => socket.close();
  }

  private onOpen(socket: WebSocket): void {
    if (socket !== this.socket) return;
    this.heard.clear();
    this.emit('connected');
    const state = Y.encodeStateAsUpdate(this.doc);
    this.send(FRAME_UPDATE, state);
    this.send(FRAME_SNAPSHOT, state);
    if (this.awareness.getLocalState() !== null)
      this.send(FRAME_AWARENESS, encodeAwarenessUpdate(this.awareness, [this.doc.clientID]));
  }

  private onClose(socket: WebSocket): void {
    if (socket !== this.socket) return;
    this.socket = null;
    this.emit('disconnected');
    this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (this.destroyed || this.retry) return;
    this.retry = setTimeout(() => {
      this.retry = null;
      this.connect();
    }, RETRY_MS);
  }

  private onDocUpdate = (update: Uint8Array, origin: unknown) => {
    if (origin === this) return;
    this.send(FRAME_UPDATE, update);
    if (this.snapshotTimer) clearTimeout(this.snapshotTimer);
    this.snapshotTimer = setTimeout(() => {
      this.snapshotTimer = null;
      this.send(FRAME_SNAPSHOT, Y.encodeStateAsUpdate(this.doc));
    }, SNAPSHOT_DELAY_MS);
  };

  private onAwarenessUpdate = ({ added, updated, removed }: AwarenessChange, origin: unknown) => {
    if (origin === this) return;
    const changed = [...added, ...updated, ...removed];
    if (changed.length > 0) this.send(FRAME_AWARENESS, encodeAwarenessUpdate(this.awareness, changed));
  };

  // Sealed and sent in the same turn as the change, so an edit is on its way
  // before the window draws it.
  private send(type: number, payload: Uint8Array): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== this.Socket.OPEN) return;
    socket.send(sealFrame(this.key, type, payload));
  }

  private onMessage(socket: WebSocket, data: unknown): void {
    const bytes = asBytes(data);
    if (!bytes || bytes.length === 0 || this.destroyed) return;
    const opened = openFrame(this.key, bytes);
    if (!opened) return;
    let clients: number[];
    try {
      if (opened.type === FRAME_UPDATE || opened.type === FRAME_SNAPSHOT) {
        Y.applyUpdate(this.doc, opened.payload, this);
        clients = [...Y.parseUpdateMeta(opened.payload).from.keys()];
      } else if (opened.type === FRAME_AWARENESS) {
        applyAwarenessUpdate(this.awareness, opened.payload, this);
        clients = awarenessClients(opened.payload);
      } else {
        return;
      }
    } catch {
      // Sealed with the room's key but not a document or presence update: nothing to take from it.
      return;
    }
    if (socket !== this.socket) return;
    const fresh = clients.filter((c) => c !== this.doc.clientID && !this.heard.has(c));
    if (fresh.length === 0) return;
    for (const c of fresh) this.heard.add(c);
    this.send(FRAME_SNAPSHOT, Y.encodeStateAsUpdate(this.doc));
    // Our presence too, or the newcomer would count us only at our next change.
    if (this.awareness.getLocalState() !== null)
      this.send(FRAME_AWARENESS, encodeAwarenessUpdate(this.awareness, [this.doc.clientID]));
  }
}
