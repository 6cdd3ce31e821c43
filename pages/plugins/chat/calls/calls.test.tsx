// The whole call path as it runs where the engine has WebRTC: the real Matrix
// library against the fake homeserver (which also answers the LiveKit token
// call), and a scripted LiveKit room in place of the media.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { activeEdition } from '../../../src/plugin-api';
import { startConversation } from '../actions';
import { chat } from '../controller';
import { until, useChatFakes, type Member } from '../testChat';
import { CallArea } from './CallArea';
import { calls } from './controller';
import { setRoomFactory } from './media';
import { CallSlot } from './CallSlot';
import { RING_ELSEWHERE, RingNotice } from './RingNotice';
import { NO_MEDIA_ID, NO_WEBRTC, RING_TYPE, ringContent } from './rules';
import { ScriptedRoom } from './scriptedRoom';
// @ts-expect-error the fake is plain JavaScript
import { callMembership } from '../../../../tests/fakes/matrix/rtc.mjs';

const fakes = useChatFakes();
const MEMBER = 'org.matrix.msc3401.call.member';
let media: ScriptedRoom;

beforeEach(() => {
  activeEdition.callRecorder = '@recorder:127.0.0.1';
  media = new ScriptedRoom();
  setRoomFactory(async () => media);
  vi.stubGlobal('RTCPeerConnection', class {});
});

afterEach(async () => {
  await act(async () => {
    await calls.leave();
    await chat.signOut();
  });
  setRoomFactory();
  delete activeEdition.callRecorder;
});

type StateEvent = { type: string; state_key: string; sender: string; content: Record<string, unknown> };
const stateOf = (member: Member, roomId: string) => member.call<StateEvent[]>('GET', `/rooms/${encodeURIComponent(roomId)}/state`);
const put = (member: Member, roomId: string, type: string, key: string, content: unknown) =>
  member.call('PUT', `/rooms/${encodeURIComponent(roomId)}/state/${encodeURIComponent(type)}/${encodeURIComponent(key)}`, content);

/** Bob's own call membership, as another MatrixRTC client writes it. */
async function joinCall(bob: Member, roomId: string) {
  const joined = callMembership(bob.userId, 'BOBDEV', roomId, 'https://elsewhere.example/jwt');
  await put(bob, roomId, joined.type, joined.stateKey, joined.content);
}

/** Ada in chat, and a direct room with Bob that both have joined. */
async function directWithBob() {
  const session = await fakes.signedIn('Ada');
  await chat.show(session);
  await until(() => chat.state.connection === 'ready' && chat.state.openRoomId, 'chat is ready');
  const bob = fakes.member('bob', 'Bob');
  fakes.member('recorder', 'Recorder');
  expect(await startConversation(chat, bob.userId)).toBe('');
  const roomId = chat.state.openRoomId!;
  await bob.call('POST', `/rooms/${encodeURIComponent(roomId)}/join`, {});
  await until(() => chat.client!.getRoom(roomId)?.getMember(bob.userId)?.membership === 'join', 'bob joined');
  return { bob, roomId };
}

describe('a call where the engine has WebRTC', () => {
  it('joins through the token service and MatrixRTC, rings, counts participants and leaves', async () => {
    const { bob, roomId } = await directWithBob();
    expect(await calls.place(roomId, false)).toBe('');

    const log = (await fakes.hs('log')) as unknown as { method: string; path: string; body: Record<string, unknown> }[];
    const token = log.find((r) => r.path === '/livekit/jwt/sfu/get')!;
    expect(token.body).toMatchObject({ room: roomId, device_id: chat.client!.getDeviceId(), openid_token: { access_token: expect.stringMatching(/^openid_/) } });
    expect(media.connected).toEqual({ url: 'wss://livekit.invalid', token: expect.stringMatching(/^fake\./) });
    expect(media.localParticipant.isMicrophoneEnabled).toBe(true);
    expect(media.localParticipant.isCameraEnabled).toBe(false);

    const mine = await until(async () => (await stateOf(bob, roomId)).find((e) => e.type === MEMBER && e.sender === '@u-ada:127.0.0.1' && e.content.device_id), 'the membership');
    expect(mine.content).toMatchObject({
      application: 'm.call',
      focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
      foci_preferred: [{ type: 'livekit', livekit_service_url: `${fakes.homeserver!.baseUrl}/livekit/jwt`, livekit_alias: roomId }],
    });
    const messages = await bob.call<{ chunk: { type: string; content: Record<string, unknown> }[] }>('GET', `/rooms/${encodeURIComponent(roomId)}/messages?dir=b&limit=20`);
    expect(messages.chunk.find((e) => e.type === RING_TYPE)?.content).toMatchObject({ notify_type: 'ring', application: 'm.call', 'app.tovrin.video': false });

    render(<CallArea roomId={roomId} />);
    expect(screen.getByText('Waiting for others')).toBeTruthy();
    act(() => void media.join('@bob:127.0.0.1:BOBDEV'));
    expect(await screen.findByText('2 in the call')).toBeTruthy();
    expect(screen.getByLabelText('Bob')).toBeTruthy();
    expect(screen.getByLabelText('You')).toBeTruthy();

    await act(() => calls.leave());
    expect(media.disconnects).toBe(1);
    await until(async () => (await stateOf(bob, roomId)).find((e) => e.type === MEMBER && e.sender === '@u-ada:127.0.0.1' && !e.content.device_id), 'the membership left');
  });

  it('sends no ring when the other person is already in the call, and keeps to the own focus when theirs is not one of ours', async () => {
    const { bob, roomId } = await directWithBob();
    await joinCall(bob, roomId);
    await until(() => calls.memberships(roomId).length === 1, 'bob is in the call');
    expect(await calls.place(roomId, true)).toBe('');
    expect(media.localParticipant.isCameraEnabled).toBe(true);
    const log = (await fakes.hs('log')) as unknown as { path: string }[];
    expect(log.some((r) => r.path.includes(encodeURIComponent(RING_TYPE)) || r.path.includes(RING_TYPE))).toBe(false);
    expect(log.some((r) => r.path === '/livekit/jwt/sfu/get')).toBe(true);
  });

  it('records once both agreed to the same ask, and withdraws the consent on leaving', async () => {
    const { bob, roomId } = await directWithBob();
    await joinCall(bob, roomId);
    await until(() => calls.memberships(roomId).length === 1, 'bob is in the call');
    await calls.place(roomId, false);
    await until(() => calls.people(roomId).length === 2, 'both in the call');

    expect(await calls.askToRecord(roomId)).toBe('');
    const ask = await until(async () => (await stateOf(bob, roomId)).find((e) => e.type === 'app.tovrin.call.consent' && e.state_key === '@u-ada:127.0.0.1'), 'the ask');
    expect(ask.content).toMatchObject({ agreed: true, asked: true, lk_room: roomId, ask: expect.any(String) });

    // Not recorded before Bob agrees; then the page brings the recorder in and starts it.
    await put(bob, roomId, 'app.tovrin.call.consent', bob.userId, { ask: ask.content.ask, agreed: true, lk_room: roomId, ts: Date.now() });
    const recording = await until(async () => (await stateOf(bob, roomId)).find((e) => e.type === 'app.tovrin.call.recording' && e.content.active), 'the recording');
    expect(recording.content).toEqual({ active: true, lk_room: roomId, ask: ask.content.ask });
    const state = await stateOf(bob, roomId);
    expect(state.find((e) => e.type === 'm.room.power_levels')?.content.events).toMatchObject({ 'app.tovrin.call.recording': 0 });
    expect(state.find((e) => e.type === 'm.room.member' && e.state_key === '@recorder:127.0.0.1')?.content.membership).toBe('invite');

    await calls.leave();
    const withdrawn = await until(async () => (await stateOf(bob, roomId)).find((e) => e.type === 'app.tovrin.call.consent' && e.state_key === '@u-ada:127.0.0.1' && e.content.agreed === false), 'consent withdrawn');
    expect(withdrawn.content.ask).toBe(ask.content.ask);
  });

  it('asks from the call panel, waits for Bob, and says when he said no', async () => {
    const { bob, roomId } = await directWithBob();
    await joinCall(bob, roomId);
    await until(() => calls.memberships(roomId).length === 1, 'bob is in the call');
    await calls.place(roomId, false);
    await until(() => calls.people(roomId).length === 2, 'both in the call');
    render(<CallArea roomId={roomId} />);

    fireEvent.click(screen.getByText('Record'));
    expect(screen.getByText('Ask to record this call?')).toBeTruthy();
    expect(screen.getByText(/^Bob will be asked first\. Nothing is recorded unless you both say yes/)).toBeTruthy();
    fireEvent.click(screen.getByText('Ask'));
    expect(await screen.findByText('Waiting for Bob to agree. Nothing is recorded until they do.')).toBeTruthy();
    expect(screen.queryByText('Record')).toBeNull();

    const ask = (await stateOf(bob, roomId)).find((e) => e.type === 'app.tovrin.call.consent')!.content.ask;
    await put(bob, roomId, 'app.tovrin.call.consent', bob.userId, { ask, agreed: false, lk_room: roomId, ts: Date.now() });
    expect(await screen.findByText('Bob said no to recording, so this call is not recorded.')).toBeTruthy();
    expect(screen.getByText('Record')).toBeTruthy();
    expect((await stateOf(bob, roomId)).some((e) => e.type === 'app.tovrin.call.recording')).toBe(false);
  });

  it('joins with the microphone off while a recording is active, unless the room records by itself', async () => {
    const { bob, roomId } = await directWithBob();
    await put(bob, roomId, 'app.tovrin.call.recording', '', { active: true, lk_room: roomId });
    await until(() => chat.client!.getRoom(roomId)?.currentState.getStateEvents('app.tovrin.call.recording', ''), 'the recording state');
    await calls.place(roomId, false);
    expect(media.localParticipant.isMicrophoneEnabled).toBe(false);
    await calls.leave();

    media = new ScriptedRoom();
    await put(bob, roomId, 'app.tovrin.call.auto', '', { on: true });
    await until(() => chat.client!.getRoom(roomId)?.currentState.getStateEvents('app.tovrin.call.auto', ''), 'the automatic state');
    await calls.place(roomId, false);
    expect(media.localParticipant.isMicrophoneEnabled).toBe(true);
  });

  it('says why a call did not start in plain words, never the library\'s request line', async () => {
    const { roomId } = await directWithBob();
    await fakes.hs('script', { method: 'POST', path: '/_matrix/client/v3/user/%40u-ada%3A127.0.0.1/openid/', status: 500, body: { errcode: 'M_UNKNOWN', error: 'The server said no.' } });
    expect(await calls.place(roomId, false)).toBe('The server said no.');
    media.connect = async () => {
      throw new Error('could not establish signal connection: http://127.0.0.1:1/rtc');
    };
    expect(await calls.place(roomId, false)).toBe('The call did not start.');
    expect(calls.state.errors[roomId]).toBe('The call did not start.');
    expect(calls.state.active).toBeNull();
  });

  it('leaves when the media connection drops', async () => {
    const { roomId } = await directWithBob();
    await calls.place(roomId, false);
    expect(calls.state.active?.roomId).toBe(roomId);
    await media.disconnect();
    await until(() => !calls.state.active, 'the call ended');
  });
});

describe('where the engine has no WebRTC', () => {
  it('says so once where calls are offered, with the buttons disabled, keeps a ring until put away, and connects nothing', async () => {
    vi.stubGlobal('RTCPeerConnection', undefined);
    const { bob, roomId } = await directWithBob();
    render(
      <>
        <RingNotice />
        <CallSlot roomId={roomId} />
        <CallArea roomId={roomId} />
      </>,
    );
    expect(screen.getAllByText(NO_WEBRTC)).toHaveLength(1);
    for (const name of ['Call Bob', 'Video call']) {
      const button = screen.getByRole('button', { name }) as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      expect(button.getAttribute('aria-describedby')).toBe(NO_MEDIA_ID);
    }

    await bob.call('PUT', `/rooms/${encodeURIComponent(roomId)}/send/${RING_TYPE}/r1`, ringContent(false));
    const ring = await screen.findByText('Bob is calling you');
    const answer = screen.getByRole('button', { name: 'Answer' }) as HTMLButtonElement;
    expect(answer.disabled).toBe(true);
    expect(screen.getByText(RING_ELSEWHERE)).toBeTruthy();
    await act(() => calls.answer(calls.state.rings[0], false));
    expect(ring.isConnected).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(screen.queryByText('Bob is calling you')).toBeNull();

    expect(await calls.place(roomId, false)).toBe(NO_WEBRTC);
    expect(calls.state.errors[roomId]).toBeUndefined();
    expect(calls.state.starting).toBeNull();
    expect(media.connected).toBeNull();
    const log = (await fakes.hs('log')) as unknown as { path: string }[];
    expect(log.some((r) => r.path.includes('/livekit/') || r.path.includes('openid') || r.path.includes(encodeURIComponent('org.matrix.msc3401')))).toBe(false);
  });
});
