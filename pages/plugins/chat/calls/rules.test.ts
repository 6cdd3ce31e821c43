import { describe, expect, it } from 'vitest';
import { discoverFocus, focusAllowed } from './focus';
import {
  awaited, consentState, everyoneAgreed, identityUserId, microphoneAtJoin, recordingState, RING_TYPE, ringFrom, ringStands,
  shownRing, type StateLike,
} from './rules';

const NOW = 1_800_000_000_000;
const ring = (over: Partial<Parameters<typeof ringFrom>[0]> = {}) => ({
  type: RING_TYPE,
  sender: '@bob:hs',
  roomId: '!dm',
  ts: NOW - 1000,
  content: { 'app.tovrin.video': true },
  ...over,
});

describe('ring notices', () => {
  it.each([
    ['a fresh ring in a direct room', ring(), true, { from: '@bob:hs', video: true }],
    ['the user\'s own ring', ring({ sender: '@me:hs' }), true, null],
    ['a ring in a group room', ring(), false, null],
    ['a ring older than 45 s', ring({ ts: NOW - 45_001 }), true, null],
    ['a ring of exactly 45 s', ring({ ts: NOW - 45_000 }), true, { from: '@bob:hs' }],
    ['a voice ring', ring({ content: {} }), true, { video: false }],
  ])('%s', (_, event, direct, expected) => {
    const got = ringFrom(event, '@me:hs', direct as boolean, NOW, 'Bob');
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });

  it.each([
    [3_000, false, true],
    [4_999, false, true],
    [5_000, false, false],
    [30_000, true, true],
    [45_001, true, false],
  ])('a ring %i ms old with the caller in the call: %s → stands %s', (age, inCall, stands) => {
    const r = { roomId: '!dm', from: '@bob:hs', name: 'Bob', video: false, at: NOW - age };
    expect(ringStands(r, NOW, inCall)).toBe(stands);
  });

  it('shows the latest ring, never one of the room whose call the user is in', () => {
    const a = { roomId: '!a', from: '@a:hs', name: 'A', video: false, at: 1 };
    const b = { roomId: '!b', from: '@b:hs', name: 'B', video: false, at: 2 };
    expect(shownRing([a, b], null)).toBe(b);
    expect(shownRing([a, b], '!b')).toBe(a);
  });
});

const consent = (sender: string, ageMs: number, content: Record<string, unknown>, stateKey = sender): StateLike => ({
  sender,
  stateKey,
  ts: NOW - ageMs,
  content,
});

describe('consent state', () => {
  it('adds up an ask, its agreements and declines', () => {
    const state = consentState(
      [
        consent('@ann:hs', 60_000, { ask: 'A1', agreed: true, asked: true }),
        consent('@bob:hs', 30_000, { ask: 'A1', agreed: true }),
        consent('@cy:hs', 20_000, { ask: 'A1', agreed: false }),
        consent('@dee:hs', 10_000, { ask: 'OLD', agreed: true }),
      ],
      NOW,
    );
    expect(state).toEqual({ ask: 'A1', askedBy: '@ann:hs', agreed: ['@ann:hs', '@bob:hs'], declined: ['@cy:hs'] });
  });

  it('takes the newest ask, by server time', () => {
    const state = consentState(
      [
        consent('@ann:hs', 60_000, { ask: 'A1', agreed: true, asked: true, ts: NOW }),
        consent('@bob:hs', 5_000, { ask: 'B2', agreed: true, asked: true, ts: NOW - 100_000 }),
      ],
      NOW,
    );
    expect(state.ask).toBe('B2');
    expect(state.agreed).toEqual(['@bob:hs']);
  });

  it('lets a stale ask lapse even when its sender wrote a fresh time into it', () => {
    const stale = consent('@ann:hs', 7_200_000, { ask: 'A1', agreed: true, asked: true, ts: NOW });
    expect(consentState([stale], NOW).ask).toBeNull();
    expect(consentState([{ ...stale, ts: NOW - 7_199_999 }], NOW).ask).toBe('A1');
  });

  it('ignores an event written under someone else\'s key, and one without an ask', () => {
    const state = consentState(
      [
        consent('@ann:hs', 1_000, { ask: 'A1', agreed: true, asked: true }),
        consent('@ann:hs', 500, { ask: 'A1', agreed: true }, '@bob:hs'),
        consent('@cy:hs', 500, { agreed: true }),
      ],
      NOW,
    );
    expect(state.agreed).toEqual(['@ann:hs']);
  });

  it('starts a recording only when every distinct person (two at least) agreed', () => {
    const s = { ask: 'A1', askedBy: '@ann:hs', agreed: ['@ann:hs', '@bob:hs'], declined: [] };
    expect(everyoneAgreed(s, ['@ann:hs', '@bob:hs', '@bob:hs'])).toBe(true);
    expect(everyoneAgreed(s, ['@ann:hs', '@bob:hs', '@cy:hs'])).toBe(false);
    expect(everyoneAgreed({ ...s, agreed: ['@ann:hs'] }, ['@ann:hs', '@ann:hs'])).toBe(false);
    expect(everyoneAgreed({ ...s, ask: null }, ['@ann:hs', '@bob:hs'])).toBe(false);
    expect(awaited(s, ['@ann:hs', '@bob:hs', '@cy:hs'], '@ann:hs')).toEqual(['@cy:hs']);
  });
});

describe('recording state', () => {
  const active = { sender: '@ann:hs', stateKey: '', ts: NOW, content: { active: true } };
  it.each([
    ['a project room', { project: true, direct: false, recording: null }, true, { offered: true, active: false, mutual: false }],
    ['a direct room with a recorder', { project: false, direct: true, recording: active }, true, { offered: true, active: true, by: '@ann:hs', mutual: true }],
    ['a direct room without a recorder', { project: false, direct: true, recording: null }, false, { offered: false, mutual: true }],
    ['a direct project room', { project: true, direct: true, recording: null }, false, { offered: true, mutual: false }],
    ['a plain group room', { project: false, direct: false, recording: null }, true, { offered: false, mutual: false }],
  ])('%s', (_, room, recorder, expected) => {
    expect(recordingState(room, recorder as boolean)).toMatchObject(expected);
  });

  it('joins with the microphone off only while a recording without automatic recording is active', () => {
    expect([microphoneAtJoin(false, true), microphoneAtJoin(true, true), microphoneAtJoin(false, false)]).toEqual([false, true, true]);
  });
});

describe('participants and foci', () => {
  it.each([
    ['@bob:hs.example:DEVICE1', '@bob:hs.example'],
    ['@bob:hs.example', '@bob:hs.example'],
    ['@bob:127.0.0.1:ABCD:extra', '@bob:127.0.0.1'],
  ])('identity %s is user %s', (identity, userId) => expect(identityUserId(identity)).toBe(userId));

  it.each([
    ['http://127.0.0.1:47803/livekit/jwt', true],
    ['https://127.0.0.1/livekit', true],
    ['http://evil.example/livekit', false],
    ['https://evil.example/livekit', false],
    ['not a url', false],
  ])('focus %s allowed: %s', (url, allowed) => expect(focusAllowed(url, 'http://127.0.0.1:47803')).toBe(allowed));

  it('discovers the first LiveKit focus of the user\'s server, else falls back to the homeserver', async () => {
    const answer = (body: unknown, ok = true) => (async () => new Response(JSON.stringify(body), { status: ok ? 200 : 404 })) as typeof fetch;
    const foci = { 'org.matrix.msc4143.rtc_foci': [{ type: 'other' }, { type: 'livekit', livekit_service_url: 'https://127.0.0.1/lk' }] };
    expect(await discoverFocus('@me:127.0.0.1', 'http://127.0.0.1:47803/', answer(foci))).toEqual({ type: 'livekit', livekit_service_url: 'https://127.0.0.1/lk' });
    const fallback = { type: 'livekit', livekit_service_url: 'http://127.0.0.1:47803/livekit/jwt' };
    expect(await discoverFocus('@me:127.0.0.1', 'http://127.0.0.1:47803/', answer({}, false))).toEqual(fallback);
    const elsewhere = { 'org.matrix.msc4143.rtc_foci': [{ type: 'livekit', livekit_service_url: 'https://evil.example/lk' }] };
    expect(await discoverFocus('@me:127.0.0.1', 'http://127.0.0.1:47803', answer(elsewhere))).toEqual(fallback);
    const refused = (async () => {
      throw new TypeError('refused');
    }) as typeof fetch;
    expect(await discoverFocus('@me:127.0.0.1', 'http://127.0.0.1:47803', refused)).toEqual(fallback);
  });
});
