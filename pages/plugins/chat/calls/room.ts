// Reading a room's call from the chat module's Matrix client: its MatrixRTC
// session and memberships, who is in it, and the recording state events.
import type { MatrixClient, Room } from 'matrix-js-sdk';
import type { CallMembership, MatrixRTCSession } from 'matrix-js-sdk/lib/matrixrtc';
import { activeEdition } from '../../../src/plugin-api';
import { localPart, memberName } from '../model';
import { AUTO_TYPE, CONSENT_TYPE, consentState, PROJECT_TYPE, RECORDING_TYPE, recordingState, type ConsentState, type RecordingState, type StateLike } from './rules';

export function rtcSession(client: MatrixClient, room: Room): MatrixRTCSession {
  return client.matrixRTC.getRoomSession(room);
}

/** The room's live call memberships, oldest first. */
export function liveMemberships(client: MatrixClient, roomId: string): CallMembership[] {
  const room = client.getRoom(roomId);
  if (!room) return [];
  try {
    return rtcSession(client, room).memberships.filter((m) => !m.isExpired());
  } catch {
    return [];
  }
}

/** How many others are in the room's call: live memberships of other people or of the user's other devices. */
export function callCount(client: MatrixClient, roomId: string): number {
  const me = client.getUserId();
  const device = client.getDeviceId();
  return liveMemberships(client, roomId).filter((m) => !(m.sender === me && m.deviceId === device)).length;
}

/** The distinct people in the room's call. */
export function peopleInCall(client: MatrixClient, roomId: string): string[] {
  return [...new Set(liveMemberships(client, roomId).map((m) => m.sender).filter((s): s is string => !!s))];
}

export function inCall(client: MatrixClient, roomId: string, userId: string): boolean {
  return liveMemberships(client, roomId).some((m) => m.sender === userId);
}

function states(room: Room, type: string): StateLike[] {
  return room.currentState.getStateEvents(type).map((e) => ({
    sender: e.getSender() ?? '',
    stateKey: e.getStateKey() ?? '',
    ts: e.getTs(),
    content: (e.getContent() ?? {}) as Record<string, unknown>,
  }));
}

export function stateOf(room: Room, type: string): StateLike | null {
  const e = room.currentState.getStateEvents(type, '');
  return e ? { sender: e.getSender() ?? '', stateKey: '', ts: e.getTs(), content: (e.getContent() ?? {}) as Record<string, unknown> } : null;
}

export interface RoomCall {
  recording: RecordingState;
  consent: ConsentState;
  autoOn: boolean;
  /** The `agreed` list the automatic recording state itself holds (the fallback). */
  autoAgreed: string[];
}

export function roomCall(client: MatrixClient, roomId: string, direct: boolean, now = Date.now()): RoomCall | null {
  const room = client.getRoom(roomId);
  if (!room) return null;
  const project = !!room.currentState.getStateEvents(PROJECT_TYPE, '');
  const auto = stateOf(room, AUTO_TYPE)?.content ?? {};
  return {
    recording: recordingState({ project, direct, recording: stateOf(room, RECORDING_TYPE) }, !!activeEdition.callRecorder),
    consent: consentState(states(room, CONSENT_TYPE), now),
    autoOn: auto.on === true,
    autoAgreed: Array.isArray(auto.agreed) ? auto.agreed.filter((a): a is string => typeof a === 'string') : [],
  };
}

/** A member's name in the room, else their local part. */
export function personName(client: MatrixClient, roomId: string, userId: string): string {
  const n = memberName(client.getRoom(roomId), userId);
  return n === userId ? localPart(userId) : n;
}
