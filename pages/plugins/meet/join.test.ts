import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONSENT_FIRST, jitsiAddress, JOIN_WAIT_MS, joinCall, NO_WEBRTC, OPENED_ELSEWHERE } from './join';
import { reduceRecord, sessionColour } from './record';
import { deckAddress } from './SessionView';

const FRAGMENT =
  '#config.disableDeepLinking=true&config.prejoinPageEnabled=false&config.prejoinConfig.enabled=false&config.startWithAudioMuted=true&config.startWithVideoMuted=true&interfaceConfig.MOBILE_APP_PROMO=false';

describe('the call room address', () => {
  it.each([
    [{ domain: 'meet.example.org', room: 'Sarnic Sessions/12', token: 'a.b+c' }, false, `https://meet.example.org/Sarnic%20Sessions%2F12?jwt=a.b%2Bc${FRAGMENT}`],
    [{ domain: 'evil.example/x', room: 'r', token: 't' }, false, null],
    [{ domain: 'user@evil.example', room: 'r', token: 't' }, false, null],
    [{ domain: 'evil.example:8443', room: 'r', token: 't' }, false, null],
    [{ domain: 'evil.example#', room: 'r', token: 't' }, false, null],
    [{ domain: '', room: 'r', token: 't' }, false, null],
    [{ domain: '127.0.0.1:47801', room: 'r', token: 't' }, false, null],
    [{ domain: '127.0.0.1:47801', room: 'r', token: 't' }, true, `http://127.0.0.1:47801/r?jwt=t${FRAGMENT}`],
    [{ domain: 'evil.example:47801', room: 'r', token: 't' }, true, null],
  ])('%j (test build %s) → %s', (ticket, testBuild, address) => {
    expect(jitsiAddress(ticket, testBuild)).toBe(address);
  });
});

describe('joining the call', () => {
  let door: (url: string, body: unknown) => { status: number; body: unknown };
  const posted: [string, unknown][] = [];

  beforeEach(() => {
    posted.length = 0;
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const body = init?.body ? JSON.parse(String(init.body)) : null;
      posted.push([url, body]);
      const answer = url.endsWith('/call') ? door(url, body) : { status: 200, body: {} };
      return new Response(JSON.stringify(answer.body), { status: answer.status, headers: { 'Content-Type': 'application/json' } });
    });
    (window as { RTCPeerConnection?: unknown }).RTCPeerConnection = function RTCPeerConnection() {};
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (window as { RTCPeerConnection?: unknown }).RTCPeerConnection;
  });

  const ticket = { jitsi: { domain: 'meet.example.org', room: 'r', token: 't' } };

  it.each([
    ['a ticket', { status: 200, body: ticket }, 'frame', null],
    ['the agreement first', { status: 200, body: { needsConsent: true } }, 'browser', CONSENT_FIRST],
    ['a ticket without a token', { status: 200, body: { jitsi: { domain: 'meet.example.org', room: 'r', token: '' } } }, 'browser', OPENED_ELSEWHERE],
    ['a domain that is no host name', { status: 200, body: { jitsi: { domain: 'x.org/evil', room: 'r', token: 't' } } }, 'browser', OPENED_ELSEWHERE],
    ['a failure', { status: 500, body: {} }, 'browser', OPENED_ELSEWHERE],
  ])('%s', async (_name, answer, where, message) => {
    door = () => answer;
    const outcome = await joinCall('tok-1');
    expect(where in outcome).toBe(true);
    if ('browser' in outcome) {
      expect(outcome.browser).toMatch(/\/sarnic\/join$/);
      expect(outcome.message).toBe(message);
    }
    expect(posted.find(([url]) => url.endsWith('/call'))?.[1]).toEqual({ session: 'tok-1' });
  });

  it('sends the member to the browser when the door takes the call and never answers', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => new Promise((_resolve, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    try {
      const joining = joinCall('tok-1');
      await vi.advanceTimersByTimeAsync(JOIN_WAIT_MS);
      expect(await joining).toEqual({ browser: expect.stringMatching(/\/sarnic\/join$/), message: OPENED_ELSEWHERE });
    } finally {
      vi.useRealTimers();
    }
  });

  it('without an app session opens the join page and asks for no ticket', async () => {
    door = () => ({ status: 200, body: ticket });
    expect(await joinCall(null)).toEqual({ browser: expect.stringMatching(/\/sarnic\/join$/), message: null });
    expect(posted.some(([url]) => url.endsWith('/call'))).toBe(false);
  });

  it('in a web engine without WebRTC goes to the browser and says why', async () => {
    delete (window as { RTCPeerConnection?: unknown }).RTCPeerConnection;
    door = () => ({ status: 200, body: ticket });
    expect(await joinCall('tok-1')).toEqual({ browser: expect.any(String), message: NO_WEBRTC });
    expect(posted.some(([url]) => url.endsWith('/call'))).toBe(false);
  });

  it('tells the identity when the door no longer takes the session', async () => {
    door = () => ({ status: 401, body: { error: 'That sign-in is no longer valid.' } });
    const rejected: string[] = [];
    const listener = (e: Event) => rejected.push((e as CustomEvent<{ session: string }>).detail.session);
    window.addEventListener('vantle:session-rejected', listener);
    await joinCall('tok-old');
    window.removeEventListener('vantle:session-rejected', listener);
    expect(rejected).toEqual(['tok-old']);
  });
});

describe('the record', () => {
  it('keeps exactly the fields it uses, at every level', () => {
    const reduced = reduceRecord({
      cadence: 'Mondays',
      sessions: [{ id: 'S1', date: '2026-01-05', status: 'complete', transcript: 'long', speaker_count: 3 }],
      open_questions: [{ text: 'Who?', raised_by: 'Ada', session: 'S1', embedding: [1, 2] }],
      motifs: [{ id: 'm', label: 'Votes', summary: 's', sessions: ['S1'], weights: {} }],
      concepts: { promoted: [{ slug: 'proxy', summary: 's', appears_in: ['S1'], first_speaker: 'Grace', quotes: ['q'] }], provisional_count: 4, raw: [] },
      counts: { sessions: 1, attendees: 9, open_questions: 1, tokens: 5 },
      secret: 'x',
    } as never);
    expect(reduced).toEqual({
      cadence: 'Mondays',
      sessions: [{ id: 'S1', date: '2026-01-05', status: 'complete', speaker_count: 3 }],
      open_questions: [{ text: 'Who?', raised_by: 'Ada', session: 'S1' }],
      motifs: [{ id: 'm', label: 'Votes', summary: 's', sessions: ['S1'] }],
      concepts: { promoted: [{ slug: 'proxy', summary: 's', appears_in: ['S1'], first_speaker: 'Grace' }], provisional_count: 4 },
      counts: { sessions: 1, attendees: 9, open_questions: 1 },
    });
  });

  it.each([
    ['S1', '#ff3b30', '#ffffff'],
    ['S3', '#ffcc00', '#1a1a1a'],
    ['S7', '#af52de', '#ffffff'],
    ['S8', '#ff3b30', '#ffffff'],
    ['special', '#ff3b30', '#ffffff'],
    ['2026-W05', '#34c759', '#1a1a1a'],
  ])('session %s is %s with %s text', (id, background, color) => {
    expect(sessionColour(id)).toEqual({ background, color });
  });
});

describe('a session deck given as an address', () => {
  const base = 'https://ostravine.example';
  it.each([
    ['deck.html', 'https://ostravine.example/deck.html'],
    ['decks/S12.html', 'https://ostravine.example/decks/S12.html'],
    ['/decks/S12.html', 'https://ostravine.example/decks/S12.html'],
    ['https://cdn.example/deck.html', 'https://cdn.example/deck.html'],
    ['javascript:alert(1)', null],
    ['<section>Slides</section>', null],
    ['two words', null],
  ])('%s opens %s', (text, address) => {
    expect(deckAddress(text, base)).toBe(address);
  });
});
