import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyIdentity, instance, type Identity } from '../../src/plugin-api';
import { PACE_CAP_MS } from '../../src/services/pace';
import { TEN_SECONDS } from '../../src/test/patience';
import { checkFrameHost } from '../../src/kit/wait';
import { channelMessage, channelOrigin, handedSession } from './channel';
import { WatchPanel } from './WatchPanel';
import { brokenOffBody, endlessBody } from '../../src/test/answers';

const origin = 'http://127.0.0.1:47802';
// A page as a host sends it: HTML, said to be so.
const page = (body: BodyInit | null, init: ResponseInit = {}) => new Response(body, { ...init, headers: { 'Content-Type': 'text/html; charset=utf-8' } });

describe('channel messages', () => {
  const frame = {} as Window;
  const other = {} as Window;
  it.each([
    ['the channel, its frame', origin, frame, { type: 'brimfold:sign-in' }, { type: 'brimfold:sign-in' }],
    ['another origin', 'http://localhost:47802', frame, { type: 'brimfold:sign-in' }, null],
    ['the right origin, another window', origin, other, { type: 'brimfold:sign-in' }, null],
    ['no window at all', origin, null, { type: 'brimfold:sign-in' }, null],
    ['a type that is no text', origin, frame, { type: 7 }, null],
    ['plain text data', origin, frame, 'brimfold:ready', null],
    ['an unknown type', origin, frame, { type: 'brimfold:pay' }, null],
    ['an https address to open', origin, frame, { type: 'brimfold:open', url: 'https://quaymark.tv/x' }, { type: 'brimfold:open', url: 'https://quaymark.tv/x' }],
    ['an http address to open', origin, frame, { type: 'brimfold:open', url: 'http://quaymark.tv/x' }, null],
    ['a script address to open', origin, frame, { type: 'brimfold:open', url: 'javascript:alert(1)' }, null],
  ])('%s', (_name, from, source, data, expected) => {
    expect(channelMessage({ origin: from, source, data } as MessageEvent, origin, frame)).toEqual(expected);
  });

  it('hands over a session only in the channel’s own edition, signed in', () => {
    const signedIn: Identity = { ...emptyIdentity, signedIn: true, session: 'tok' };
    expect(handedSession(signedIn, 'brimfold')).toBe('tok');
    expect(handedSession(signedIn, 'vantle')).toBeNull();
    expect(handedSession({ ...signedIn, signedIn: false }, 'brimfold')).toBeNull();
  });
});

describe('the channel frame', () => {
  const ctx = { identity: emptyIdentity, instance, open() {}, installed: [] };

  function send(from: string, source: unknown, data: unknown) {
    act(() => {
      window.dispatchEvent(new MessageEvent('message', { origin: from, source: source as Window, data }));
    });
  }

  afterEach(() => vi.unstubAllGlobals());

  it('is sandboxed, answers ready with the session at its origin, and ignores strangers', async () => {
    expect(channelOrigin).toBe(origin);
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(page('<p>the channel</p>'))));
    render(<WatchPanel {...ctx} />);
    screen.getByText('On air');
    const frame = (await screen.findByTitle('Quaymark')) as HTMLIFrameElement;
    expect(frame.getAttribute('src')).toBe(`${origin}/watch/`);
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin allow-forms');
    expect(frame.getAttribute('allow')).toBe('autoplay; fullscreen; picture-in-picture');
    const win = frame.contentWindow!;
    const posted = vi.spyOn(win, 'postMessage').mockImplementation(() => {});

    send(origin, win, { type: 'brimfold:ready' });
    expect(posted).toHaveBeenCalledWith({ type: 'brimfold:session', session: null }, origin);

    send('http://localhost:47802', win, { type: 'brimfold:sign-in' });
    send(origin, window, { type: 'brimfold:sign-in' });
    expect(screen.queryByText('Sign in to Quaymark')).toBeNull();

    send(origin, win, { type: 'brimfold:sign-in' });
    screen.getByText('Sign in to Quaymark');
    screen.getByText(`You are watching as a guest from ${instance.name}. Quaymark keeps its own members and its own sign-in, so joining in happens in its space, not this one.`);
  });
});

describe('waiting for the channel', () => {
  const ctx = { identity: emptyIdentity, instance, open() {}, installed: [] };
  const loadFrame = () =>
    act(async () => {
      screen.getByTitle('Quaymark').dispatchEvent(new Event('load'));
      await vi.advanceTimersByTimeAsync(0);
    });
  const shown = () => (screen.getByTitle('Quaymark') as HTMLIFrameElement).style.opacity === '1';
  const nginx503 = '<html><head><title>503 Service Temporarily Unavailable</title></head><body><center><h1>503 Service Temporarily Unavailable</h1></center></body></html>';

  const endless = () => page(endlessBody());
  const brokenOff = () => page(brokenOffBody('<html><body>'));

  // `framed`: the frame is there (out of sight) once the panel has failed: only a page its host check read whole is loaded.
  it.each([
    ['its host is down', () => Promise.reject(new TypeError('Load failed')), false, 0, 'Couldn’t reach Quaymark. Check your connection and try again.'],
    ['its host answers its own error page', () => Promise.resolve(page(nginx503, { status: 503 })), false, 0, 'Quaymark isn’t working as it should just now (it answered 503). Try again in a moment.'],
    ['its host sends a page without end', () => Promise.resolve(endless()), false, 0, 'Quaymark sent more than this app reads. Try again in a moment.'],
    ['its host breaks off its page', () => Promise.resolve(brokenOff()), false, 0, 'Quaymark broke off its answer. Try again in a moment.'],
    ['its page never finishes loading', () => Promise.resolve(page('')), true, 30_000, 'Quaymark is taking too long to load. Try again in a moment.'],
    ['its host never answers', () => new Promise<Response>(() => {}), false, 30_000, 'Quaymark is taking too long to load. Try again in a moment.'],
  ])('fails in place when %s, and Try again loads the frame once its host is well', async (_name, answer, framed, wait, text) => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', vi.fn(answer));
    try {
      render(<WatchPanel {...ctx} />);
      // The host check first; the page then has its own time.
      await act(() => vi.advanceTimersByTimeAsync(10));
      await act(() => vi.advanceTimersByTimeAsync(wait));
      screen.getByText(text.replace('’', "'"));
      // A page the check didn't find whole is never loaded.
      expect(!!screen.queryByTitle('Quaymark')).toBe(framed);
      if (framed) expect(shown()).toBe(false);
      expect(document.body.textContent).not.toMatch(/Load failed|On air|Temporarily|slow to answer/);
      const before = screen.queryByTitle('Quaymark');
      vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(page('<p>the channel</p>'))));
      act(() => screen.getByRole('button', { name: 'Try again' }).click());
      screen.getByText('On air');
      // A host that failed is asked again only after its wait.
      await act(() => vi.advanceTimersByTimeAsync(PACE_CAP_MS));
      expect(screen.getByTitle('Quaymark')).not.toBe(before);
      await loadFrame();
      expect(screen.queryByText('On air')).toBeNull();
      expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
      expect(shown()).toBe(true);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  const channel = () => page('<p>the channel</p>');
  it.each<[string, () => typeof fetch, number[]]>([
    [
      // The first ask is held, then cut as a restarted host cuts it; the host answers from then on: the channel loads afresh.
      'its host drops the load it held and is back',
      () => {
        const fetch = vi.fn(() => Promise.resolve(channel()));
        fetch.mockImplementationOnce(() => new Promise<Response>((_, fail) => setTimeout(() => fail(new TypeError('Load failed')), 12_000)));
        return fetch as typeof globalThis.fetch;
      },
      [12_100],
    ],
    // The page loads only once the check is answered, as slowly: past the wait counted from opening, yet within its own.
    ['a slow host answers the check, and the page is as slow', () => vi.fn(() => new Promise<Response>((answer) => setTimeout(() => answer(channel()), 20_000))), [20_100, 20_000]],
  ])('shows the channel, unasked, when %s', async (_name, fetch, steps) => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', fetch());
    try {
      render(<WatchPanel {...ctx} />);
      // Nothing loads in a frame while its host holds the check.
      expect(screen.queryByTitle('Quaymark')).toBeNull();
      for (const ms of steps) await act(() => vi.advanceTimersByTimeAsync(ms));
      expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
      await loadFrame();
      expect(shown()).toBe(true);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('says it is still trying well within ten seconds, and keeps waiting', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>(() => {})));
    try {
      render(<WatchPanel {...ctx} />);
      await act(() => vi.advanceTimersByTimeAsync(TEN_SECONDS));
      screen.getByText('Quaymark is slow to answer. Still trying…');
      await act(() => vi.advanceTimersByTimeAsync(18_000));
      expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
      screen.getByText('On air');
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });
});

describe("asking a frame's host", () => {
  // An opaque answer: no status to read (0), yet the host answered.
  const opaque = () => ({ status: 0, type: 'opaque', body: null }) as unknown as Response;
  const refused = () => Promise.reject(new TypeError('Origin not allowed'));
  const unfollowed = () => Promise.resolve({ status: 0, type: 'opaqueredirect', body: null } as unknown as Response);
  it.each([
    ['a page it may read', [() => Promise.resolve(page('ok'))], { kind: 'ok' }],
    ['a page without a type (left to the engine)', [() => Promise.resolve(new Response(new TextEncoder().encode('ok')))], { kind: 'ok' }],
    ['an error page it may read', [() => Promise.resolve(page('no', { status: 502 }))], { kind: 'error', status: 502 }],
    ['JSON where a page should be', [() => Promise.resolve(Response.json({ posts: [] }))], { kind: 'unreadable' }],
    ['a file where a page should be', [() => Promise.resolve(new Response('<p>x</p>', { headers: { 'Content-Type': 'application/octet-stream' } }))], { kind: 'unreadable' }],
    ['redirects the engine gave up following', [() => Promise.reject(new TypeError('too many redirects')), unfollowed], { kind: 'redirects' }],
    ['an answer it may not read', [refused, refused, () => Promise.resolve(opaque())], { kind: 'ok' }],
    ['no answer at all', [() => Promise.reject(new TypeError('Load failed')), () => Promise.reject(new TypeError('Load failed')), () => Promise.reject(new TypeError('Load failed'))], { kind: 'down' }],
  ])('%s', async (_name, answers, expected) => {
    const fetch = vi.fn();
    for (const a of answers) fetch.mockImplementationOnce(a);
    vi.stubGlobal('fetch', fetch);
    try {
      expect(await checkFrameHost('https://channel.example/watch/', new AbortController().signal)).toEqual(expected);
      expect(fetch.mock.calls.map(([, init]) => `${init.mode} ${init.redirect}`)).toEqual(['cors follow', 'cors manual', 'no-cors follow'].slice(0, answers.length));
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
