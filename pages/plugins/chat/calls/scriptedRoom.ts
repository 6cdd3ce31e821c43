// Test support: a LiveKit room that connects to nothing. Tests add and remove
// remote participants and read what the call did with it.
import type { CallParticipant, CallPublication, CallRoom, LocalCallParticipant } from './media';

type Listener = (...args: never[]) => void;

class Participant implements CallParticipant {
  isSpeaking = false;
  isMicrophoneEnabled = false;
  isCameraEnabled = false;
  constructor(readonly identity: string) {}
  getTrackPublication(): CallPublication | undefined {
    return undefined;
  }
}

class Local extends Participant implements LocalCallParticipant {
  constructor(private room: ScriptedRoom) {
    super('');
  }
  async setMicrophoneEnabled(on: boolean) {
    if (this.room.refuseMicrophone) throw new Error('NotAllowedError');
    this.isMicrophoneEnabled = on;
    this.room.emit('localTrackPublished');
  }
  async setCameraEnabled(on: boolean) {
    this.isCameraEnabled = on;
    this.room.emit('localTrackPublished');
  }
}

export class ScriptedRoom implements CallRoom {
  localParticipant: Local;
  remoteParticipants = new Map<string, CallParticipant>();
  connected: { url: string; token: string } | null = null;
  disconnects = 0;
  refuseMicrophone = false;
  private listeners = new Map<string, Set<Listener>>();

  constructor() {
    this.localParticipant = new Local(this);
  }
  async connect(url: string, token: string) {
    this.connected = { url, token };
    this.localParticipant = Object.assign(this.localParticipant, { identity: 'local' });
  }
  async disconnect() {
    this.disconnects += 1;
    this.connected = null;
    this.emit('disconnected');
  }
  on(event: string, listener: Listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(listener);
    return this;
  }
  off(event: string, listener: Listener) {
    this.listeners.get(event)?.delete(listener);
    return this;
  }
  emit(event: string, ...args: unknown[]) {
    for (const l of this.listeners.get(event) ?? []) (l as (...a: unknown[]) => void)(...args);
  }
  join(identity: string) {
    const p = new Participant(identity);
    this.remoteParticipants.set(identity, p);
    this.emit('participantConnected', p);
    return p;
  }
  leave(identity: string) {
    const p = this.remoteParticipants.get(identity);
    this.remoteParticipants.delete(identity);
    this.emit('participantDisconnected', p);
  }
}
