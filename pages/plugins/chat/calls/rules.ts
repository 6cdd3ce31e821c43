// The rules of calls that need no Matrix client: who a LiveKit participant
// is, which ring notices count and for how long, what the consent events of a
// room add up to, and how a room records. Everything takes plain values, so
// the timings and the state sequences are tested without a server.

/** The ring notice's event type. */
export const RING_TYPE = 'org.matrix.msc4075.call.notify';
/** Room state types of recording. */
export const PROJECT_TYPE = 'app.tovrin.project';
export const RECORDING_TYPE = 'app.tovrin.call.recording';
export const CONSENT_TYPE = 'app.tovrin.call.consent';
export const AUTO_TYPE = 'app.tovrin.call.auto';
export const OPTINS_KEY = 'app.tovrin.call.optins';
export const VIDEO_KEY = 'app.tovrin.video';

export const RING_MAX_AGE = 45_000;
export const RING_GRACE = 5_000;
export const RING_CHECK_EVERY = 2_000;
export const COUNT_EVERY = 15_000;
export const CONSENT_MAX_AGE = 7_200_000;
export const LEAVE_TIMEOUT = 3_000;
export const RECORDER_ANSWER_WAIT = 20_000;

/** What a mutual recording means, said the same wherever a person is asked to agree to one. */
export const consentTerms = (collective: string) =>
  `Nothing is recorded unless you both say yes, and either of you can stop it at any time. Each voice is kept as its own file and transcribed, and filed in ${collective}'s private record under each of your names. It is not used to train any model.`;

export const NO_WEBRTC =
  "Calls can't carry sound or video in this window yet: this computer's web engine has no WebRTC. Join from another Matrix app, or from your browser.";

/** The element that says it, which the disabled call buttons point to. */
export const NO_MEDIA_ID = 'call-no-media';

/** Whether this web engine can carry call media at all (checked when it matters, never assumed). */
export function hasWebRtc(scope: object = globalThis): boolean {
  return typeof (scope as { RTCPeerConnection?: unknown }).RTCPeerConnection === 'function';
}

/** A LiveKit participant's identity begins with the Matrix user id: its first two ":"-separated parts. */
export function identityUserId(identity: string): string {
  return identity.split(':').slice(0, 2).join(':');
}

/** The ring notice's content for a voice or video call. */
export function ringContent(video: boolean) {
  return {
    application: 'm.call',
    call_id: '',
    notify_type: 'ring',
    'm.mentions': { user_ids: [], room: true },
    [VIDEO_KEY]: video,
  };
}

export interface IncomingRing {
  roomId: string;
  from: string;
  name: string;
  video: boolean;
  at: number;
}

export interface RingEvent {
  type: string;
  sender: string;
  roomId: string;
  ts: number;
  content: Record<string, unknown>;
}

/** The ring a live event makes, or null: not the user's own, not older than 45 s, in a direct room. */
export function ringFrom(event: RingEvent, me: string, direct: boolean, now: number, name: string): IncomingRing | null {
  if (event.type !== RING_TYPE || event.sender === me || !direct) return null;
  if (now - event.ts > RING_MAX_AGE) return null;
  return { roomId: event.roomId, from: event.sender, name, video: event.content[VIDEO_KEY] === true, at: event.ts };
}

/** Whether a ring still stands: under 45 s old, and its caller in the call once it is 5 s old. */
export function ringStands(ring: IncomingRing, now: number, callerInCall: boolean): boolean {
  const age = now - ring.at;
  if (age > RING_MAX_AGE) return false;
  return age < RING_GRACE || callerInCall;
}

/** The ring shown: the latest, unless the user is in that room's call. */
export function shownRing(rings: Iterable<IncomingRing>, inCallRoom: string | null): IncomingRing | null {
  let latest: IncomingRing | null = null;
  for (const ring of rings) if (ring.roomId !== inCallRoom && (!latest || ring.at > latest.at)) latest = ring;
  return latest;
}

export const ringText = (ring: IncomingRing) => `${ring.name} is ${ring.video ? 'video calling' : 'calling'} you`;

export interface StateLike {
  sender: string;
  stateKey: string;
  /** The server's time of the event. */
  ts: number;
  content: Record<string, unknown>;
}

export interface ConsentState {
  ask: string | null;
  askedBy: string | null;
  agreed: string[];
  declined: string[];
}

/**
 * What the consent events of a room add up to. Only a member's own event counts, and its age is the
 * server's time of the event: a `ts` written into the content by its sender is not trusted.
 */
export function consentState(events: StateLike[], now: number): ConsentState {
  const live = events.filter(
    (e) => e.stateKey === e.sender && typeof e.content.ask === 'string' && e.content.ask && now - e.ts < CONSENT_MAX_AGE,
  );
  const asks = live.filter((e) => e.content.asked === true).sort((a, b) => b.ts - a.ts);
  const newest = asks[0];
  if (!newest) return { ask: null, askedBy: null, agreed: [], declined: [] };
  const ask = newest.content.ask as string;
  const same = live.filter((e) => e.content.ask === ask);
  return {
    ask,
    askedBy: newest.sender,
    agreed: same.filter((e) => e.content.agreed === true).map((e) => e.stateKey),
    declined: same.filter((e) => e.content.agreed === false).map((e) => e.stateKey),
  };
}

export interface RecordingState {
  offered: boolean;
  active: boolean;
  by: string | null;
  mutual: boolean;
}

/** How a room records: offered in project rooms and, while the edition has a recorder, in direct rooms. */
export function recordingState(room: { project: boolean; direct: boolean; recording: StateLike | null }, hasRecorder: boolean): RecordingState {
  const mutual = room.direct && !room.project;
  return {
    offered: room.project || (room.direct && hasRecorder),
    active: room.recording?.content.active === true,
    by: room.recording?.sender ?? null,
    mutual,
  };
}

/** Every distinct person in the call (at least two) agreed to the current ask. */
export function everyoneAgreed(consent: ConsentState, inCall: string[]): boolean {
  const people = [...new Set(inCall)];
  return !!consent.ask && people.length >= 2 && people.every((p) => consent.agreed.includes(p));
}

/** The others in the call still to answer the current ask. */
export function awaited(consent: ConsentState, inCall: string[], me: string): string[] {
  if (!consent.ask) return [];
  return [...new Set(inCall)].filter((p) => p !== me && !consent.agreed.includes(p) && !consent.declined.includes(p));
}

/** Whether the microphone starts on when joining: with automatic recording, or while nothing records. */
export const microphoneAtJoin = (autoOn: boolean, recordingActive: boolean) => autoOn || !recordingActive;

export const joinNames = (names: string[], word = ' and ') => names.join(word);
