import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SLOW_NOTICE_MS } from '../../src/plugin-api';
import { fakeClock, useDoor } from '../../src/test/door';
import { JOURNAL_KEY } from './feed';
import { PACE_CAP_MS } from '../../src/services/pace';
import { FEED_MOST_BYTES, JOURNAL_QUIET_MS, KEEP_MOST_CHARS } from './feedFetch';
import { JournalPanel } from './JournalPanel';

const fake = useDoor();
afterEach(() => vi.unstubAllGlobals());

const feedFails = (status: number, body: unknown = {}, type?: string) =>
  fake.script({ method: 'GET', path: '/editorial/ostravine', status, body, ...(type ? { type } : {}) });

describe('the journal', () => {
  it('reads the feed, keeps it, and shows a piece with its outside HTML made safe', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    render(<JournalPanel />);
    expect(screen.getByText('Fetching the journal')).toBeTruthy();
    expect(await screen.findByText('The roof we share')).toBeTruthy();
    expect(screen.getByText('Latest · 29 June 2026 · 2 min')).toBeTruthy();
    expect(screen.getByText('Earlier pieces')).toBeTruthy();
    expect(JSON.parse(window.localStorage.getItem('vantle.journal.v1')!).posts).toHaveLength(2);
    const [get] = (await fake.log()).filter((r) => r.path === '/editorial/ostravine');
    expect(get).toMatchObject({ method: 'GET', query: '?format=json', headers: { accept: 'application/json' } });

    fireEvent.click(screen.getByText('The roof we share'));
    expect(screen.getByText('commons · 29 June 2026 · 2 min')).toBeTruthy();
    expect(screen.getByText('Ostravine · from the calls of 15 to 29 June')).toBeTruthy();
    expect(screen.getByText('pressure 4.20')).toBeTruthy();
    expect(screen.getByText('This piece went out when enough talk had gathered around shared roof.')).toBeTruthy();
    // The sanitiser loads with the first piece shown.
    await vi.waitFor(() => expect(document.querySelector('.journal-piece-body')).not.toBeNull(), { timeout: 20000 });
    const body = document.querySelector('.journal-piece-body')!;
    expect(body.querySelector('script, [onerror], [onclick]')).toBeNull();
    expect(screen.getByText('a trap').getAttribute('href')).toBeNull();
    expect(document.querySelector('.journal-receipt [onclick]')).toBeNull();
    expect((window as { __journalHacked?: boolean }).__journalHacked).toBeUndefined();

    fireEvent.click(screen.getByText('22 June'));
    fireEvent.click(screen.getByRole('button', { name: 'Français' }));
    await vi.waitFor(() => expect(open).toHaveBeenCalledTimes(2));
    expect(open.mock.calls.map((c) => c[0])).toEqual([
      'https://ostravine.app/calls/22',
      'http://127.0.0.1:47801/editorial/ostravine/fr/the-roof-we-share',
    ]);
    open.mockRestore();
  });

  it('shows the last copy it read when the journal cannot be reached', async () => {
    const first = render(<JournalPanel />);
    await screen.findByText('The roof we share');
    first.unmount();

    let fail = () => {};
    let failed = false;
    vi.stubGlobal('fetch', () =>
      failed ? Promise.reject(new TypeError('Load failed')) : new Promise((_, reject) => (fail = () => ((failed = true), reject(new TypeError('Load failed'))))),
    );
    render(<JournalPanel />);
    // The kept copy shows while the fresh read is on, never as if it were fresh.
    await screen.findByText('The roof we share');
    expect(screen.getByText('Looking for new pieces')).toBeTruthy();
    fail();
    expect(await screen.findByText("Couldn't reach the journal, so this is the last copy you read.")).toBeTruthy();
    expect(screen.queryByText('Looking for new pieces')).toBeNull();
    vi.unstubAllGlobals();
    expect(screen.getByText('The roof we share')).toBeTruthy();
  });

  const ANSWERED_ERROR = 'The journal answered with an error. Try again in a moment.';
  const UNREADABLE = "The journal sent an answer this app can't read. Try again in a moment.";
  it.each([
    ['a refusal', 500, { error: 'down' }, undefined, ANSWERED_ERROR, 'The journal answered 500.'],
    ['an HTML error page', 503, '<html><title>503 Service Temporarily Unavailable</title></html>', 'text/html', ANSWERED_ERROR, 'The journal answered 503.'],
    ['a request to slow down', 429, { error: 'Too Many Requests' }, undefined, 'The journal asks this app to slow down. Try again in a moment.', 'The journal answered 429.'],
    ['a page that is not JSON', 200, '<html>maintenance</html>', 'text/html', UNREADABLE, "The journal's answer isn't a feed this app can read."],
    ['a JSON answer cut short', 200, '{"posts": [{"slug": "cut", "title": "Unterminated', 'application/json', UNREADABLE, "The journal's answer isn't a feed this app can read."],
  ])('with no copy yet, %s says so in plain words, and Try again reads it once it is well', async (_, status, body, type, headline, why) => {
    await fake.script({ method: 'GET', path: '/editorial/ostravine', status, body, times: 1, ...(type ? { type } : {}) });
    render(<JournalPanel />);
    expect(await screen.findByText(headline)).toBeTruthy();
    expect(screen.getByText(why)).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/JSON|Unexpected|Unterminated|SyntaxError|Too Many|Couldn't reach/);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('The roof we share')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows posts with fields missing or of the wrong kind in plain words, and leaves out what it cannot show', async () => {
    await fake.script({
      method: 'GET',
      path: '/editorial/ostravine',
      status: 200,
      body: { posts: [{ slug: 'bare' }, { title: 'No slug' }, 'junk', null, { slug: 'odd', title: 'Odd', number: 'nine', date: 7, receipts: 'x', langs: [1, 'fr'] }] },
    });
    render(<JournalPanel />);
    expect(await screen.findByText('Latest · 1 min')).toBeTruthy();
    expect(screen.getByText('Odd')).toBeTruthy();
    expect(screen.queryByText('No slug')).toBeNull();
    expect(screen.getAllByText('Nº ·')).toHaveLength(2);
    fireEvent.click(screen.getByText('Odd'));
    expect(screen.getByRole('button', { name: 'Français' })).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/undefined|NaN|null|\[object/);
  });

  // A host that accepts and never answers, and one that stops halfway through its answer.
  it.each([
    ['never answers', () => new Promise<Response>(() => {}), 'The journal gave no answer for 30 seconds.'],
    [
      'stops halfway',
      async () => new Response(new ReadableStream({ start: (c) => c.enqueue(new TextEncoder().encode('{"posts": [')) })),
      'The journal stopped sending for 30 seconds.',
    ],
  ])('a host that %s: the panel says it is still trying within 10 s, then fails in place with Try again', async (_, answer, why) => {
    const wellFetch = globalThis.fetch;
    fakeClock();
    vi.stubGlobal('fetch', vi.fn(answer));
    render(<JournalPanel />);
    const slow = 'The journal is slow to answer. Still trying…';
    await act(() => vi.advanceTimersByTimeAsync(SLOW_NOTICE_MS - 500));
    expect(screen.getByText('Fetching the journal')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText(slow)).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(JOURNAL_QUIET_MS));
    expect(screen.getByText('The journal was too slow to answer. Try again in a moment.')).toBeTruthy();
    expect(screen.getByText(why)).toBeTruthy();
    expect(screen.queryByText(slow)).toBeNull();
    expect(document.querySelector('.kit-spin')).toBeNull();
    expect(screen.getByRole('button', { name: 'Refresh' }).hasAttribute('disabled')).toBe(false);

    vi.stubGlobal('fetch', wellFetch);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    // The host that failed is asked again after its wait.
    await act(() => vi.advanceTimersByTimeAsync(PACE_CAP_MS));
    await vi.waitFor(() => expect(screen.getByText('The roof we share')).toBeTruthy());
  });

  it.each([
    ['declares more than the journal may be', () => new Response('{"posts":[]}', { headers: { 'Content-Length': String(FEED_MOST_BYTES + 1) } })],
    ['sends more than the journal may be', () => new Response(new ReadableStream({ pull: (c) => c.enqueue(new Uint8Array(8 << 20)) }))],
  ])('a host that %s: the panel says it sent more than this app reads', async (_, answer) => {
    vi.stubGlobal('fetch', vi.fn(async () => answer()));
    render(<JournalPanel />);
    expect(await screen.findByText('The journal sent more than this app reads. Try again in a moment.')).toBeTruthy();
    expect(screen.getByText('The journal sent more than this app reads.')).toBeTruthy();
    vi.unstubAllGlobals();
  });

  it('says when a feed is too big to keep for offline reading, and drops the older copy', async () => {
    window.localStorage.setItem(JOURNAL_KEY, JSON.stringify({ posts: [{ slug: 'older', title: 'An older piece', body: '' }] }));
    const body = `<p>${'word '.repeat(KEEP_MOST_CHARS / 5)}</p>`;
    await fake.script({ method: 'GET', path: '/editorial/ostravine', status: 200, body: { posts: [{ slug: 'long', title: 'A long piece', body }] }, times: 1 });
    const first = render(<JournalPanel />);
    expect(await screen.findByText('A long piece')).toBeTruthy();
    expect(screen.getByText("This journal is too big to keep on this computer, so it can't be read offline.")).toBeTruthy();
    expect(window.localStorage.getItem(JOURNAL_KEY)).toBeNull();
    first.unmount();

    await feedFails(503);
    render(<JournalPanel />);
    expect(await screen.findByText(ANSWERED_ERROR)).toBeTruthy();
    expect(screen.queryByText('An older piece')).toBeNull();
  });

  it('says a JSON answer without a list of posts is unreadable, over the copy it keeps', async () => {
    render(<JournalPanel />);
    await screen.findByText('The roof we share');
    await fake.script({ method: 'GET', path: '/editorial/ostravine', status: 200, body: { posts: 'soon' } });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(await screen.findByText("The journal sent an answer this app can't read, so this is the last copy you read.")).toBeTruthy();
    expect(screen.getByText('The roof we share')).toBeTruthy();
  });

  it('tells redirects without end from a host it could not reach', async () => {
    const fetch = vi.fn();
    fetch.mockRejectedValueOnce(new TypeError('too many redirects'));
    fetch.mockResolvedValueOnce({ type: 'opaqueredirect', status: 0 });
    vi.stubGlobal('fetch', fetch);
    render(<JournalPanel />);
    expect(await screen.findByText('The journal sent this app somewhere else instead of answering. Try again in a moment.')).toBeTruthy();
    expect(fetch.mock.calls[1][1].redirect).toBe('manual');
    vi.unstubAllGlobals();
  });
});
