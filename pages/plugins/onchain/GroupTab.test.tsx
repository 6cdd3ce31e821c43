import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TEN_SECONDS } from '../../src/test/patience';
import { membersOnce, readMembers, REPORT_WAIT_MS } from './explorer';
import { GroupTab } from './GroupTab';
import { brokenOffBody, endlessBody } from '../../src/test/answers';

afterEach(() => {
  vi.restoreAllMocks();
});

const answering = (body: unknown, status = 200, type = 'application/json') =>
  vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(typeof body === 'string' || body instanceof ReadableStream ? body : JSON.stringify(body), { status, headers: { 'Content-Type': type } }));

const report = {
  group: { community: 7, members: { count: 3 }, state: 'active', governedBy: { kind: 'community', community: 7 }, openProposals: 2, decisionMethod: 'membership', block: { number: 1000 } },
  assetHub: { error: 'Could not read the accounts: timed out' },
  tamsels: null,
  proofs: [],
  readAt: '2026-05-01T12:00:00Z',
};

describe('the group as the explorer reads it', () => {
  it('shows only the chains the report has, each read or why not', async () => {
    answering(report);
    render(<GroupTab explorerBase="https://example.org" instance="Ostravine" />);
    await screen.findByText('3 members');
    expect(screen.getByText('Membership and governance. Read at block 1000.')).toBeTruthy();
    expect(screen.getByText("Money, contracts and anchors. Couldn't read it: timed out")).toBeTruthy();
    expect(screen.queryByText('Tamsels chain')).toBeNull();
    expect(screen.getByText('Community 7 governs itself')).toBeTruthy();
    expect(screen.getByText('One member, one vote')).toBeTruthy();
    expect(screen.getByText('Nothing recorded yet. The first proof shows here the moment one is written down.')).toBeTruthy();
    expect(screen.getByText('Sign in to see who else is in Ostravine.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeTruthy();
  });

  it.each([
    ['an error status', () => answering('', 503), "example.org didn't answer (it answered 503). Nothing below is a stored figure, so there is nothing to show until it does."],
    [
      'a refusal in engine words',
      () => vi.spyOn(globalThis, 'fetch').mockRejectedValue(new DOMException('Fetch is aborted', 'AbortError')),
      "example.org didn't answer (nothing answered there). Nothing below is a stored figure, so there is nothing to show until it does.",
    ],
    [
      'a host that is down',
      () => vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('Load failed')),
      "example.org didn't answer (nothing answered there). Nothing below is a stored figure, so there is nothing to show until it does.",
    ],
  ])('says so in place on %s', async (_, fail, text) => {
    fail();
    render(<GroupTab explorerBase="https://example.org" instance="Ostravine" />);
    await screen.findByText("Couldn't reach the explorer");
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
  });

  it('waits a minute for a host that never answers, saying within ten seconds that it is still trying', async () => {
    vi.useFakeTimers();
    vi.spyOn(globalThis, 'fetch').mockImplementation(
      (_url, init) => new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('Fetch is aborted', 'AbortError')))),
    );
    try {
      render(<GroupTab explorerBase="https://example.org" instance="Ostravine" />);
      await act(() => vi.advanceTimersByTimeAsync(TEN_SECONDS));
      screen.getByText('example.org is slow to answer. Still trying, for up to a minute…');
      await act(() => vi.advanceTimersByTimeAsync(REPORT_WAIT_MS - TEN_SECONDS));
      screen.getByText("example.org didn't answer (no answer in a minute). Nothing below is a stored figure, so there is nothing to show until it does.");
      expect(document.body.textContent).not.toMatch(/aborted|slow to answer/);
      screen.getByRole('button', { name: 'Try again' });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['a cut body', '{"group":{"community":7,"members":{"cou', /Unterminated|Unexpected|JSON/],
    ['an error page sent as success', '<html><body>upstream</body></html>', /Unexpected|JSON|token/],
    ['an answer without a report', '{"ok":true}', /holds no report/],
  ])('tells %s as an answer it cannot read, the parser behind Details', async (_name, body, details) => {
    answering(body);
    render(<GroupTab explorerBase="https://example.org" instance="Ostravine" />);
    await screen.findByText("Couldn't read the explorer's answer");
    screen.getByText('example.org answered, but not with anything this app can read. Nothing below is a stored figure, so there is nothing to show until it does.');
    expect(document.querySelector('.kit-details-text')!.textContent).toMatch(details);
    expect(document.querySelector('.onchain-failed')!.firstElementChild!.nextElementSibling!.textContent).not.toMatch(/JSON|didn't answer/);
    screen.getByRole('button', { name: 'Try again' });
  });

  it.each([
    ['a body over the limit', () => answering(endlessBody()), 'example.org sent more than this app reads.'],
    [
      'a connection reset part way',
      () => answering(brokenOffBody('{"group":')),
      'example.org broke off its answer.',
    ],
    ['a redirect it can only loop on', () => vi.spyOn(globalThis, 'fetch').mockResolvedValue(Response.redirect('https://example.org/api/explorer', 302)), 'example.org sent this app somewhere else instead of answering.'],
    ['a request to slow down', () => answering({ error: 'Too Many Requests' }, 429), 'example.org asks this app to slow down.'],
    ['good JSON sent as plain text', () => answering(report, 200, 'text/plain'), 'example.org answered, but not with anything this app can read.'],
  ])('says what the host did on %s, never that it did not answer', async (_, fail, words) => {
    fail();
    render(<GroupTab explorerBase="https://example.org" instance="Ostravine" />);
    await screen.findByText("Couldn't read the explorer's answer");
    screen.getByText(`${words} Nothing below is a stored figure, so there is nothing to show until it does.`);
    expect(document.body.textContent).not.toMatch(/didn't answer|Too Many/);
    screen.getByRole('button', { name: 'Try again' });
  });

  it('shows a report with its fields left out as unknown, never as undefined', async () => {
    answering({
      group: { governedBy: { kind: 'key', isOperator: true }, lineage: [{ name: 'Kreivo DAO' }, { item: 3 }], block: {} },
      assetHub: { accounts: [{ label: 'Treasury' }], contracts: [{ label: 'Anchor', what: 'anchors proofs' }] },
      recorded: { registered: 'Registered in 2025' },
      proofs: [{ label: 'Membership root', check: {} }, { note: 'no label' }],
    });
    render(<GroupTab explorerBase="https://example.org" instance="Ostravine" />);
    await screen.findByText('Members not counted');
    for (const text of [
      'Community unknown on Kreivo',
      "One key, unknown, the collective's own operator",
      'Part of Kreivo DAO',
      'Its community account holds membership unknown of community unknown',
      'Open proposals not counted',
      'qUSD not read',
      'anchors proofs',
      'Registered in 2025.',
      'Membership root',
    ])
      screen.getByText(text);
    expect(document.body.textContent).not.toMatch(/undefined|NaN|null/);
  });

  it('shows a report whose read time is no date without throwing', async () => {
    answering({ ...report, readAt: 'soon' });
    render(<GroupTab explorerBase="https://example.org" instance="Ostravine" />);
    await screen.findByText('read unknown · from example.org');
  });

  it('says why there is nothing without an explorer', () => {
    render(<GroupTab explorerBase={null} instance="Brimfold" />);
    expect(screen.getByText("Brimfold has no explorer of its own yet. It comes with the collective's own address.")).toBeTruthy();
  });

  it.each([
    ['a cut body', '{"members":[{"name":"Ada"', /JSON|Unterminated|Unexpected/],
    ['no list of members', '{"line":"everyone"}', /no list of members/],
  ])('takes members answered as %s for an answer it cannot read', async (_name, body, details) => {
    answering(body);
    const failure = await readMembers('https://example.org', 'tok').catch((e) => e);
    expect(failure.message).toBe("The explorer sent an answer this app can't read.");
    expect(failure.details).toMatch(details);
  });

  it('reads the members once per session, and again after a failure', async () => {
    const read = vi.fn(async (_base: string, session: string) => {
      if (session === 'bad') throw new Error("Couldn't reach the explorer. Check your connection and try again.");
      return { members: [{ name: session }] };
    });
    await membersOnce('https://example.org', 'one', read);
    await membersOnce('https://example.org', 'one', read);
    await membersOnce('https://example.org', 'two', read);
    expect(read.mock.calls.map(([, s]) => s)).toEqual(['one', 'two']);
    await expect(membersOnce('https://example.org', 'bad', read)).rejects.toThrow("Couldn't reach the explorer");
    await expect(membersOnce('https://example.org', 'bad', read)).rejects.toThrow();
    expect(read).toHaveBeenCalledTimes(4);
  });
});
