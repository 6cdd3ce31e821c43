// The call of this page (at most one), the incoming rings, and recording
// with consent. It rides on the chat module's Matrix client: it follows the
// client's live events while chat is connected and reads the room state on
// demand. Screens read `state` and subscribe.
import type { MatrixClient, MatrixEvent, Room } from 'matrix-js-sdk';
import { activeEdition, checkIn, createListeners, londonDate } from '../../../src/plugin-api';
import { matrixText, noAnswer } from '../failures';
import { chat } from '../controller';
import { memberName } from '../model';
import { readOptIns, sendRecorderWish } from './auto';
import { CallStartError, discoverFocus, fetchToken, runningFocus, type LiveKitFocus } from './focus';
import { makeRoom, ROOM_EVENTS, type CallRoom } from './media';
import { callCount, inCall, liveMemberships, peopleInCall, roomCall } from './room';
import {
  AUTO_TYPE, CONSENT_TYPE, COUNT_EVERY, everyoneAgreed, hasWebRtc, LEAVE_TIMEOUT, microphoneAtJoin, NO_WEBRTC, OPTINS_KEY,
  RECORDER_ANSWER_WAIT, RECORDING_TYPE, RING_CHECK_EVERY, RING_TYPE, ringContent, ringFrom, ringStands, type IncomingRing,
} from './rules';

export interface ActiveCall {
  roomId: string;
  room: CallRoom;
  video: boolean;
  /** Bumped on every media event, so the call panel redraws. */
  version: number;
}

export interface CallsState {
  active: ActiveCall | null;
  /** The room whose call is starting (one start at a time). */
  starting: string | null;
  /** What went wrong with calls, by room. */
  errors: Record<string, string>;
  rings: IncomingRing[];
  /** The opted-in people of rooms that record by themselves (null while read). */
  optIns: Record<string, string[] | null>;
  /** Rooms waiting for the recorder to answer a "record me". */
  waitingForRecorder: Record<string, boolean>;
  tick: number;
}

const initial = (): CallsState => ({ active: null, starting: null, errors: {}, rings: [], optIns: {}, waitingForRecorder: {}, tick: 0 });

const uuid = () => crypto.randomUUID();

export class CallsController {
  state: CallsState = initial();
  private readonly changes = createListeners();
  private client: MatrixClient | null = null;
  private detach: (() => void) | null = null;
  private timers: ReturnType<typeof setInterval>[] = [];
  private recorderTimers = new Map<string, ReturnType<typeof setTimeout>>();
  /** Asks this page already turned into a recording. */
  private startedAsks = new Set<string>();
  private focus: LiveKitFocus | null = null;
  now: () => number = () => Date.now();

  subscribe = this.changes.subscribe;

  set(change: Partial<CallsState>) {
    this.state = { ...this.state, ...change };
    this.changes.notify();
  }

  setError(roomId: string, text: string) {
    this.set({ errors: { ...this.state.errors, [roomId]: text } });
  }

  /** Follows the chat client: attaches to a new one, lets go of one signed out. */
  follow() {
    const client = chat.client;
    if (client === this.client) return;
    this.release();
    if (!client) return;
    this.client = client;
    const onEvent = (event: MatrixEvent, room: Room | undefined, toStart: boolean | undefined, _removed: boolean, data: { liveEvent?: boolean }) => {
      if (!toStart && data?.liveEvent && room) this.onLiveEvent(event, room);
    };
    client.on('Room.timeline' as never, onEvent as never);
    this.detach = () => client.off('Room.timeline' as never, onEvent as never);
    this.timers = [
      setInterval(() => this.pruneRings(), RING_CHECK_EVERY),
      setInterval(() => this.set({ tick: this.state.tick + 1 }), COUNT_EVERY),
    ];
  }

  private release() {
    this.detach?.();
    this.detach = null;
    this.timers.forEach(clearInterval);
    this.timers = [];
    this.recorderTimers.forEach(clearTimeout);
    this.recorderTimers.clear();
    const call = this.state.active;
    this.client = null;
    this.focus = null;
    this.startedAsks.clear();
    if (call) void call.room.disconnect().catch(() => {});
    this.set(initial());
  }

  private onLiveEvent(event: MatrixEvent, room: Room) {
    const client = this.client;
    if (!client) return;
    const me = client.getUserId() ?? '';
    const type = event.getType();
    if (type === RING_TYPE) {
      const sender = event.getSender() ?? '';
      const isDirect = directIds(client).has(room.roomId);
      const ring = ringFrom(
        { type, sender, roomId: room.roomId, ts: event.getTs(), content: event.getContent() },
        me,
        isDirect,
        this.now(),
        memberName(room, sender),
      );
      if (ring) this.set({ rings: [...this.state.rings.filter((r) => r.roomId !== ring.roomId), ring] });
      return;
    }
    if (type === AUTO_TYPE && event.isState()) void this.readOptIns(room.roomId);
    if (type === 'm.room.message' && event.getSender() === activeEdition.callRecorder && event.getContent()[OPTINS_KEY]) {
      const timer = this.recorderTimers.get(room.roomId);
      if (timer) clearTimeout(timer);
      this.recorderTimers.delete(room.roomId);
      this.set({ waitingForRecorder: { ...this.state.waitingForRecorder, [room.roomId]: false } });
      void this.readOptIns(room.roomId);
    }
    if (type === CONSENT_TYPE || type.startsWith('org.matrix.msc3401.call.member')) this.maybeStartRecording(room.roomId);
  }

  /** Drops rings over 45 s old, and those at least 5 s old whose caller is not in the room's call. */
  pruneRings() {
    const client = this.client;
    if (!client || this.state.rings.length === 0) return;
    const now = this.now();
    const kept = this.state.rings.filter((r) => ringStands(r, now, inCall(client, r.roomId, r.from)));
    if (kept.length !== this.state.rings.length) this.set({ rings: kept });
  }

  dropRing(roomId: string) {
    this.set({ rings: this.state.rings.filter((r) => r.roomId !== roomId) });
  }

  /** Answering: the ring goes, the room opens and the call starts (never ringing back). An engine without call media keeps the ring, which says why. */
  async answer(ring: IncomingRing, video: boolean) {
    if (!hasWebRtc()) return;
    this.dropRing(ring.roomId);
    chat.openRoom(ring.roomId);
    await this.place(ring.roomId, video, false);
  }

  /** Places a call from the room header; answers the error to show, or "". */
  async place(roomId: string, video: boolean, ring = true): Promise<string> {
    const client = this.client;
    if (!client || this.state.starting) return '';
    // The buttons say this already, disabled; nothing is asked of any server.
    if (!hasWebRtc()) return NO_WEBRTC;
    const { [roomId]: _, ...errors } = this.state.errors;
    this.set({ starting: roomId, errors });
    try {
      if (this.state.active) await this.leave();
      const othersBefore = callCount(client, roomId);
      await this.start(client, roomId, video);
      const direct = directIds(client).has(roomId);
      if (ring && chat.state.openRoomId === roomId && direct && othersBefore === 0) {
        await client.sendEvent(roomId, RING_TYPE as never, ringContent(video) as never).catch(() => {});
      }
      void checkIn('chat', `chat:${roomId}@${londonDate()}`);
      this.set({ starting: null });
      return '';
    } catch (e) {
      const text = startFailure(e);
      this.set({ starting: null, errors: { ...this.state.errors, [roomId]: text } });
      return text;
    }
  }

  private async start(client: MatrixClient, roomId: string, video: boolean) {
    const room = client.getRoom(roomId);
    if (!room) throw new CallStartError('That room is not loaded yet.');
    const deviceId = client.getDeviceId();
    if (!deviceId) throw new CallStartError('Sign out of chat and open it again to make calls.');
    const homeserver = client.getHomeserverUrl();
    this.focus ??= await discoverFocus(client.getUserId() ?? '', homeserver);
    const own = this.focus;
    // A call already running is joined where it runs, but the OpenID token only goes to one of the edition's own hosts.
    const service = runningFocus(liveMemberships(client, roomId), homeserver) ?? own.livekit_service_url;
    const openid = await client.getOpenIdToken();
    const { url, jwt } = await fetchToken(service, { room: roomId, openid_token: openid as never, device_id: deviceId });
    const media = await makeRoom();
    await media.connect(url, jwt);
    const call: ActiveCall = { roomId, room: media, video, version: 0 };
    const redraw = () => this.redraw(media);
    for (const name of ROOM_EVENTS) media.on(name, redraw);
    media.on('disconnected', () => {
      if (this.state.active?.room === media) void this.leave();
    });
    const session = client.matrixRTC.getRoomSession(room);
    session.joinRoomSession(
      [{ ...own, livekit_alias: roomId } as never],
      { type: 'livekit', focus_selection: 'oldest_membership' } as never,
      { manageMediaKeys: false, useNewMembershipManager: true },
    );
    this.set({ active: call });
    const info = roomCall(client, roomId, directIds(client).has(roomId));
    if (info && microphoneAtJoin(info.autoOn, info.recording.active)) await media.localParticipant.setMicrophoneEnabled(true).catch(() => {});
    if (video) await media.localParticipant.setCameraEnabled(true).catch(() => {});
    redraw();
  }

  /** Leaves the call: consent withdrawn, media disconnected, membership left; each failure ignored. */
  async leave() {
    const call = this.state.active;
    const client = this.client;
    if (!call) return;
    this.set({ active: null });
    if (client) {
      const info = roomCall(client, call.roomId, directIds(client).has(call.roomId), this.now());
      const me = client.getUserId() ?? '';
      if (info?.consent.ask && info.consent.agreed.includes(me)) {
        await this.writeConsent(client, call.roomId, info.consent.ask, false).catch(() => {});
      }
    }
    await call.room.disconnect().catch(() => {});
    const room = client?.getRoom(call.roomId);
    if (client && room) await client.matrixRTC.getRoomSession(room).leaveRoomSession(LEAVE_TIMEOUT).catch(() => false);
  }

  /** Switches the microphone or the camera over; answers the error to show, or "". */
  async toggle(device: 'microphone' | 'camera'): Promise<string> {
    const call = this.state.active;
    if (!call) return '';
    const local = call.room.localParticipant;
    try {
      if (device === 'microphone') await local.setMicrophoneEnabled(!local.isMicrophoneEnabled);
      else await local.setCameraEnabled(!local.isCameraEnabled);
      return '';
    } catch {
      return `The ${device} did not start. Check that this app may use it in your computer's privacy settings.`;
    } finally {
      this.redraw(call.room);
    }
  }

  private redraw(room: CallRoom) {
    const now = this.state.active;
    if (now?.room === room) this.set({ active: { ...now, version: now.version + 1 } });
  }

  private writeConsent(client: MatrixClient, roomId: string, ask: string, agreed: boolean, asked = false) {
    const me = client.getUserId() ?? '';
    const content = { ask, agreed, ...(asked ? { asked: true } : {}), lk_room: roomId, ts: this.now() };
    return client.sendStateEvent(roomId, CONSENT_TYPE as never, content as never, me);
  }

  private writeRecording(client: MatrixClient, roomId: string, active: boolean, ask?: string) {
    const content = { active, lk_room: roomId, ...(ask ? { ask } : {}) };
    return client.sendStateEvent(roomId, RECORDING_TYPE as never, content as never, '');
  }

  /** Runs a recording step with the signed-in client; answers its refusal or failure text to show, or "". */
  private async attempt(failure: string | ((e: unknown) => string), work: (client: MatrixClient) => Promise<string | void>): Promise<string> {
    const client = this.client;
    if (!client) return '';
    try {
      return (await work(client)) ?? '';
    } catch (e) {
      return typeof failure === 'string' ? failure : failure(e);
    }
  }

  /** Asks the others in a direct call to agree to recording; answers the error to show, or "". */
  askToRecord(roomId: string): Promise<string> {
    return this.attempt(
      (e) => matrixText(e, 'The recording did not start. Try again in a moment.'),
      async (client) => {
        await this.writeConsent(client, roomId, uuid(), true, true);
      },
    );
  }

  /** The asked person's answer to the current ask. */
  answerAsk(roomId: string, ask: string, agreed: boolean): Promise<string> {
    return this.attempt('Your answer did not go. Try again.', async (client) => {
      await this.writeConsent(client, roomId, ask, agreed);
    });
  }

  /** Starts recording outside the mutual case (a project room). */
  startRecording(roomId: string): Promise<string> {
    return this.attempt('The recording did not start. Try again in a moment.', async (client) => {
      if (!activeEdition.callRecorder) return 'This collective has no call recorder.';
      await this.prepareRecorder(client, roomId);
      await this.writeRecording(client, roomId, true);
    });
  }

  /** Stops recording; in the mutual case the user's consent is withdrawn first. Cancel of an ask too. */
  stopRecording(roomId: string): Promise<string> {
    return this.attempt('The recording did not stop. Try again now.', async (client) => {
      const info = roomCall(client, roomId, directIds(client).has(roomId), this.now());
      if (info?.recording.mutual && info.consent.ask) await this.writeConsent(client, roomId, info.consent.ask, false);
      await this.writeRecording(client, roomId, false);
    });
  }

  /** Starts the recording once per ask when every person in the call agreed and nothing records yet. */
  maybeStartRecording(roomId: string) {
    const client = this.client;
    const call = this.state.active;
    if (!client || !call || call.roomId !== roomId) return;
    const info = roomCall(client, roomId, directIds(client).has(roomId), this.now());
    if (!info || !info.consent.ask || info.recording.active || this.startedAsks.has(info.consent.ask)) return;
    if (!everyoneAgreed(info.consent, peopleInCall(client, roomId))) return;
    const ask = info.consent.ask;
    this.startedAsks.add(ask);
    void (async () => {
      if (!activeEdition.callRecorder) return this.setError(roomId, 'This collective has no call recorder.');
      try {
        await this.prepareRecorder(client, roomId);
        await this.writeRecording(client, roomId, true, ask);
      } catch {
        this.startedAsks.delete(ask);
        this.setError(roomId, 'You both agreed, but the recording did not start. Try asking again.');
      }
    })();
  }

  /** Lets the room's members write the recording state, and brings the recorder in. */
  private async prepareRecorder(client: MatrixClient, roomId: string) {
    const recorder = activeEdition.callRecorder!;
    const room = client.getRoom(roomId);
    const levels = room?.currentState.getStateEvents('m.room.power_levels', '')?.getContent() as { events?: Record<string, number> } | undefined;
    if (levels?.events?.[RECORDING_TYPE] !== 0) {
      const content = { ...(levels ?? {}), events: { ...(levels?.events ?? {}), [RECORDING_TYPE]: 0 } };
      await client.sendStateEvent(roomId, 'm.room.power_levels' as never, content as never, '').catch(() => {});
    }
    const membership = room?.getMember(recorder)?.membership;
    if (membership !== 'join' && membership !== 'invite') await client.invite(roomId, recorder);
  }

  /** Reads a room's opted-in list again. */
  async readOptIns(roomId: string) {
    const client = this.client;
    if (!client) return;
    const info = roomCall(client, roomId, false);
    if (!info?.autoOn) return;
    this.set({ optIns: { ...this.state.optIns, [roomId]: this.state.optIns[roomId] ?? null } });
    const list = await readOptIns(client, roomId, activeEdition.callRecorder, info.autoAgreed);
    if (this.client === client) this.set({ optIns: { ...this.state.optIns, [roomId]: list } });
  }

  /** Sends "record me" or "don't record me"; the recorder's silence for 20 s is reported. */
  async recorderWish(roomId: string, recordMe: boolean): Promise<string> {
    const client = this.client;
    if (!client) return '';
    if (!(await sendRecorderWish(client, roomId, recordMe))) return 'That did not send. Try again.';
    const earlier = this.recorderTimers.get(roomId);
    if (earlier) clearTimeout(earlier);
    this.set({ waitingForRecorder: { ...this.state.waitingForRecorder, [roomId]: true } });
    this.recorderTimers.set(
      roomId,
      setTimeout(() => {
        this.recorderTimers.delete(roomId);
        this.set({ waitingForRecorder: { ...this.state.waitingForRecorder, [roomId]: false } });
        this.setError(roomId, 'The recorder has not answered. It may be restarting, so try again in a minute.');
      }, RECORDER_ANSWER_WAIT),
    );
    return '';
  }

  /** The people in the room's call (live memberships). */
  people(roomId: string): string[] {
    return this.client ? peopleInCall(this.client, roomId) : [];
  }

  memberships(roomId: string) {
    return this.client ? liveMemberships(this.client, roomId) : [];
  }
}

/** Why a call did not start, in plain words: ours as they are, the homeserver's own, never the library's request line. */
function startFailure(e: unknown): string {
  if (e instanceof CallStartError) return e.message;
  if (noAnswer(e)) return "The call did not start: your chat server isn't answering. Try again in a moment.";
  return matrixText(e, 'The call did not start.');
}

function directIds(client: MatrixClient): Set<string> {
  const ids = new Set(chat.state.direct.keys());
  const content = (client.getAccountData('m.direct' as never)?.getContent() ?? {}) as Record<string, unknown>;
  for (const list of Object.values(content)) if (Array.isArray(list)) list.forEach((id) => typeof id === 'string' && ids.add(id));
  return ids;
}

/** The calls of this page; they follow the chat client from the moment the chat screen first loads. */
export const calls = new CallsController();
chat.subscribe(() => calls.follow());
calls.follow();
