// The one seam of call media: a LiveKit room. The program makes it from
// livekit-client (its own chunk, loaded when a call starts); tests stand a
// scripted room in through `setRoomFactory`. Only the parts used are named.

export interface CallTrack {
  kind: string;
  attach(element?: HTMLMediaElement): HTMLMediaElement;
  detach(element?: HTMLMediaElement): unknown;
}

export interface CallPublication {
  track?: CallTrack;
  isMuted: boolean;
}

export interface CallParticipant {
  identity: string;
  isSpeaking: boolean;
  isMicrophoneEnabled: boolean;
  isCameraEnabled: boolean;
  getTrackPublication(source: 'camera' | 'microphone'): CallPublication | undefined;
}

export interface LocalCallParticipant extends CallParticipant {
  setMicrophoneEnabled(on: boolean): Promise<unknown>;
  setCameraEnabled(on: boolean): Promise<unknown>;
}

export interface CallRoom {
  localParticipant: LocalCallParticipant;
  remoteParticipants: Map<string, CallParticipant>;
  connect(url: string, token: string): Promise<void>;
  disconnect(): Promise<void>;
  on(event: string, listener: (...args: never[]) => void): unknown;
  off(event: string, listener: (...args: never[]) => void): unknown;
}

/** The room events a call follows. */
export const ROOM_EVENTS = [
  'participantConnected',
  'participantDisconnected',
  'trackMuted',
  'trackUnmuted',
  'trackSubscribed',
  'trackUnsubscribed',
  'localTrackPublished',
  'localTrackUnpublished',
  'activeSpeakersChanged',
] as const;

export type RoomFactory = () => Promise<CallRoom>;

const liveKitRoom: RoomFactory = async () => {
  const { Room } = await import('livekit-client');
  return new Room({ adaptiveStream: true, dynacast: true }) as unknown as CallRoom;
};

let factory: RoomFactory = liveKitRoom;

export const makeRoom = () => factory();

/** Stands another room maker in (tests); none puts livekit-client back. */
export function setRoomFactory(next?: RoomFactory) {
  factory = next ?? liveKitRoom;
}
