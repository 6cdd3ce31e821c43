import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deriveCollectives } from '../edition/collectives';
import { editionConfigs } from '../edition/editions';
import type { CollectiveSignIn } from '../identity/collectiveSignIn';
import { fakeShell, holdAnswers, loadPage, useDoor } from '../test/door';
import { consentsOf } from '../checkin/consents';
import { TEN_SECONDS } from '../test/patience';
import { collectiveRows } from './collectives';
import { ConsentRows } from './ConsentRows';
import { claimView, type TamselClaim, type TamselRecord } from './tamsels';
import { endlessJson } from '../test/answers';

const door = useDoor();

const UNTIL = Date.UTC(2026, 6, 1, 12) / 1000; // 1 July 2026
const ACCOUNT = '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY';

function withClaim(claim: Partial<TamselClaim> | null): TamselRecord {
  return {
    ...(claim ? { tamsel: { name: 'Ada', kind: 'hollow', mark: '<svg/>', claim: { id: 'c1', status: 'open', opensUntil: UNTIL, account: ACCOUNT, objections: [], slugs: ['ada'], ...claim } } } : {}),
    candidates: [],
    ownAccount: true,
    forest: '',
  };
}

describe('Tamsel claims', () => {
  it.each([
    ['open', {}, { kind: 'in-force', status: 'open until 1 July', line: 'Claimed with your own account, 5Grwva…utQY. Anyone can object until 1 July. If nobody does, your mark turns solid.', withdrawable: true, joins: null }],
    ['ready', { status: 'ready' }, { kind: 'in-force', status: 'open until 1 July', withdrawable: true }],
    ['settled', { status: 'settled' }, { kind: 'in-force', status: 'anchored', line: 'Your mark carries your own account, 5Grwva…utQY. It is fixed now.', withdrawable: false }],
    [
      'disputed, one objection still open',
      { status: 'disputed', objections: [{ reason: 'old', resolved: true }, { reason: 'That is my mark', resolved: false }] },
      { status: 'paused', line: 'Someone said this isn\'t you: "That is my mark". A steward will look. Your mark stays hollow until then.', withdrawable: true },
    ],
    ['disputed, every objection resolved', { status: 'disputed', objections: [{ reason: 'old', resolved: true }] }, { line: "Someone said this isn't you. A steward will look. Your mark stays hollow until then." }],
    ['joining three', { slugs: ['a', 'b', 'c'] }, { joins: 'Joins 3 Tamsels that were one person: a, b, c.' }],
    ['rejected', { status: 'rejected' }, { kind: 'candidates', notice: 'Your last claim was turned down after an objection. You can claim again.' }],
    ['withdrawn', { status: 'withdrawn' }, { kind: 'candidates', notice: 'You withdrew your last claim. You can claim again.' }],
    ['no claim', null, { kind: 'candidates', notice: null }],
    // The door's answer is outside data: a missing or unreadable date, or lists
    // that aren't lists, show as unknown rather than blanking the profile.
    ['without opensUntil', { opensUntil: undefined }, { status: 'open until unknown', line: expect.stringContaining('Anyone can object until unknown.') }],
    ['opensUntil as text', { opensUntil: 'soon' as unknown as number }, { status: 'open until unknown' }],
    ['objections and slugs not lists', { status: 'disputed', objections: null, slugs: 'ada' } as unknown as Partial<TamselClaim>, { status: 'paused', joins: null }],
  ])('%s', (_case, claim, expected) => {
    expect(claimView(withClaim(claim))).toMatchObject(expected);
  });

  it('claims the picked candidates with the passkey, then withdraws', async () => {
    const shell = fakeShell();
    const page = await loadPage();
    const start = await fetch('http://127.0.0.1:47801/api/sarnic/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
    const { session } = await door.approve(start.code);
    const { TamselSection } = await import('./TamselSection');
    render(<TamselSection session={session} />);
    const box = (name: string) => screen.getByLabelText<HTMLInputElement>(name);
    await screen.findByText('Ada of Mondays');
    // The first untaken candidate starts picked; one taken by someone else can't be.
    expect([box('Ada of Mondays').checked, box('Ada L').checked, box('Grace').disabled]).toEqual([true, false, true]);
    expect(screen.getByText('claimed by someone else')).toBeTruthy();
    expect(screen.getByText('3 calls · not yet yours')).toBeTruthy();
    expect(screen.getByText('1 call · not yet yours')).toBeTruthy();
    // Marks are images from data addresses only.
    expect(screen.getByAltText('Ada of Mondays: hollow mark').getAttribute('src')).toMatch(/^data:image\/svg\+xml;charset=utf-8,%3Csvg/);
    expect(document.querySelector('svg circle[fill="#888"]')).toBeNull();

    fireEvent.click(box('Ada L'));
    fireEvent.click(screen.getByText('Claim these 2 as me'));
    await screen.findByText(/^Claimed with your own account, 5Grwva…utQY\./);
    expect(shell.opened).toEqual(['http://127.0.0.1:47801/ostravine/app-link?claim=TAM1']);
    expect((await door.calls('tamsel-claim-start')).map((r) => r.body)).toEqual([{ session, slugs: ['ada-of-mondays', 'ada-l'] }]);
    expect(screen.getByText('Joins 2 Tamsels that were one person: ada-of-mondays, ada-l.')).toBeTruthy();

    fireEvent.click(screen.getByText('Withdraw'));
    await screen.findByText('You withdrew your last claim. You can claim again.');
    expect(page.activeEdition.id).toBe('vantle');
  });

  it.each([
    ['a refusal with a readable body', 403, { error: 'Not your door.', candidates: [] }, 'Not your door.'],
    ['a failure without a reason', 500, {}, 'The door answered 500'],
  ])('%s shows its error, not a record', async (_case, status, body, text) => {
    fakeShell();
    await loadPage();
    await door.script({ path: '/api/sarnic/app/pair/tamsel', status, body });
    const { TamselSection } = await import('./TamselSection');
    render(<TamselSection session="s" />);
    await screen.findByText(text);
    expect(screen.queryByText('No Tamsel matches your name yet. Join a call and one is written.')).toBeNull();
  });
});

describe('a door that fails', () => {
  // The Tamsel and the consents ask the same door: one failure reads one way in both.
  it.each([
    ["can't be reached", () => Promise.reject(new TypeError('Load failed')), "Couldn't reach your door. Check your connection and try again."],
    [
      'sends more than this app reads',
      () => Promise.resolve(endlessJson()),
      'Your door sent more than this app reads. Try again in a moment.',
    ],
  ])('%s: the Tamsel and the consents say it in one sentence', async (_, answer, words) => {
    fakeShell();
    const page = await loadPage();
    vi.stubGlobal('fetch', vi.fn(answer));
    try {
      const { TamselSection } = await import('./TamselSection');
      const { AccessConsentSection } = await import('./AccessConsentSection');
      render(
        <>
          <TamselSection session="s" />
          <AccessConsentSection edition={page.activeEdition} session="s" plugins={[]} open={() => {}} />
        </>,
      );
      await waitFor(() => expect(screen.getAllByText(words)).toHaveLength(2));
      expect(document.body.textContent).not.toMatch(/Could not reach the door|Couldn't reach the sign-in service/);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('a Tamsel record with fields left out', () => {
  it('draws no "undefined" and no empty image', async () => {
    fakeShell();
    await loadPage();
    const claim = { id: 'c1', status: 'open' };
    await door.script({ path: '/api/sarnic/app/pair/tamsel', status: 200, body: { tamsel: { claim }, candidates: [] }, times: 1 });
    const { TamselSection } = await import('./TamselSection');
    render(<TamselSection session="s" />);
    await screen.findByText('Your Tamsel', { selector: 'strong' });
    expect(document.body.textContent).toContain('open until unknown');
    expect(document.body.textContent).not.toMatch(/undefined|null|NaN/);
    expect([...document.querySelectorAll('img')].map((i) => i.alt)).toEqual([]);

    await door.script({ path: '/api/sarnic/app/pair/tamsel', status: 200, body: { candidates: [{ slug: 'ada-l', mark: '<svg/>' }, { name: 'no slug' }, 'junk'] } });
    cleanup();
    render(<TamselSection session="s" />);
    await screen.findByText('ada-l');
    expect([...document.querySelectorAll('img')].map((i) => i.alt)).toEqual(['ada-l: hollow mark']);
    expect(document.body.textContent).toContain('0 calls · not yet yours');
  });

  it('a cut answer fails in plain words and keeps the section', async () => {
    fakeShell();
    await loadPage();
    await door.script({ path: '/api/sarnic/app/pair/tamsel', status: 200, body: '{"candidates": [{"slug": "ad', type: 'application/json' });
    const { TamselSection } = await import('./TamselSection');
    render(<TamselSection session="s" />);
    await screen.findByText("Your door sent an answer this app can't read. Try again in a moment.");
    expect(screen.getByText('Details')).toBeTruthy();
    expect(screen.getByText('Try again')).toBeTruthy();
  });
});

describe('the consents an odd answer brings', () => {
  const rest = { weekly: { on: false }, checkins: { live: false } };
  it.each([
    ['an unreadable acceptance time', { agreement: { upToDate: true, accepted: { at: 'yesterday-ish', version: '3', surface: 'web' }, history: [{}] }, ...rest }, 'You accepted it on unknown.'],
    ['an acceptance time as Unix seconds', { agreement: { upToDate: true, accepted: { at: UNTIL, version: '3', surface: 'web' }, history: 'x' }, ...rest }, 'You accepted it on 1 July 2026.'],
    ['an agreement without an acceptance', { agreement: {}, ...rest }, 'Your door has no record of you accepting it.'],
    // The answer that once took the whole profile down: no agreement at all.
    ['no agreement', { weekly: { on: true, email: 'ada@example.org' }, checkins: { live: true } }, "The agreementunknownYour door's answer left this out."],
    ['no weekly dispatch', { agreement: { upToDate: true }, checkins: 'yes' }, "The weekly dispatchunknownYour door's answer left this out."],
  ])('%s still shows the rows', (_case, answer, line) => {
    render(<ConsentRows consents={consentsOf(answer)} contact="hi@example.org" readAgreement={() => {}} setWeekly={async () => {}} open={() => {}} />);
    expect(document.body.textContent).toContain(line);
    expect(document.body.textContent).not.toMatch(/undefined|null|NaN/);
  });

  it('an answer with none of the parts is no answer about consents', () => {
    for (const answer of [{}, { error: null }, { agreement: 'yes', weekly: [] }]) {
      expect(() => consentsOf(answer)).toThrow("Your door sent an answer this app can't read. Try again in a moment.");
    }
  });
});

describe('access and consent against a door that takes the call and never answers', () => {
  it('says within ten seconds that it is still trying, fails in place at its limit, and reads again on Try again', async () => {
    const { act } = await import('@testing-library/react');
    window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
    fakeShell();
    const page = await loadPage();
    const start = await fetch('http://127.0.0.1:47802/api/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
    const { session } = await door.approve(start.code);
    const host = holdAnswers(/\/api\/access|\/consents$/);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { AccessConsentSection } = await import('./AccessConsentSection');
    render(<AccessConsentSection edition={page.activeEdition} session={session} plugins={[]} open={() => {}} />);
    expect(document.body.textContent).toContain('Asking your door.');

    await act(() => vi.advanceTimersByTimeAsync(TEN_SECONDS));
    expect(document.body.textContent).toContain('Your door is slow to answer. Still trying…');
    expect(document.body.textContent).toContain("Tovrin's server is slow to answer. Still trying…");
    expect(screen.queryByText('Try again')).toBeNull();

    await act(() => vi.advanceTimersByTimeAsync(page.CONSENTS_WAIT_MS - TEN_SECONDS));
    expect(document.body.textContent).toContain("Couldn't reach your door. Check your connection and try again.");
    expect(document.body.textContent).toContain("Couldn't reach the access service. Check your connection and try again.");
    expect(screen.getAllByText('Try again')).toHaveLength(2);

    vi.useRealTimers();
    host.answer();
    fireEvent.click(screen.getAllByText('Try again')[0]);
    await screen.findByText('The weekly dispatch');
    await screen.findByText('What they let you do');
    expect(screen.queryByText('Try again')).toBeNull();
  });
});

describe('turning check-ins on while the door takes the call and never answers', () => {
  it('says so within ten seconds, and fails in place at the limit with the button back', async () => {
    const { act } = await import('@testing-library/react');
    fakeShell();
    await loadPage();
    const host = holdAnswers(/\/grant-start$/);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { CheckInsRow } = await import('./CheckInsRow');
    render(<CheckInsRow session="s" supported instanceName="Ostravine" />);
    fireEvent.click(screen.getByText('Turn on'));
    // The key is made first (real work, off the faked clock); the door's limit runs from its call.
    while (!host.held) await new Promise((resolve) => setImmediate(resolve));
    await act(() => vi.advanceTimersByTimeAsync(TEN_SECONDS));
    expect(screen.getByText('Your door is slow to answer. Still trying…')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(20_000 - TEN_SECONDS));
    expect(screen.getByText("Couldn't reach the sign-in service. Check your connection and try again.")).toBeTruthy();
    expect(screen.queryByText('Your door is slow to answer. Still trying…')).toBeNull();
    expect(screen.getByText('Turn on')).toBeTruthy();
  });
});

describe('the collectives list', () => {
  const signIns: Record<string, CollectiveSignIn> = {
    tovrin: { state: 'signed-in', handle: 'ada' },
  };

  it('lists joined collectives with their sign-in, then the joinable ones; an id without an edition shows in neither', () => {
    const table = { vantle: { ...editionConfigs.vantle, joinable: ['brimfold', 'tovrin'] }, tovrin: editionConfigs.tovrin };
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin","brimfold"]');
    const view = deriveCollectives(table);
    const rows = collectiveRows(view, (id) => signIns[id] ?? { state: 'signed-out' });
    expect(rows.map((r) => [r.kind, r.edition.id, 'status' in r ? r.status : null])).toEqual([
      ['joined', 'vantle', 'open'],
      ['joined', 'tovrin', 'signed in'],
    ]);
    expect(rows[1]).toMatchObject({ detail: 'As ada, with your passkey at 127.0.0.1:47802.', removable: true });
    expect(rows[0]).toMatchObject({ removable: false });

    window.localStorage.setItem('vantle.collectives.v1', '[]');
    const fresh = collectiveRows(deriveCollectives(table), () => ({ state: 'lapsed', handle: 'grace' }));
    expect(fresh.map((r) => [r.kind, r.edition.id])).toEqual([
      ['joined', 'vantle'],
      ['joinable', 'tovrin'],
    ]);
    expect(fresh[1].detail).toBe("Add it if you're a member, or want to become one. You'll sign in at 127.0.0.1:47802.");
  });

  it('takes a collective that is not open off the list and the rail at once, keeping the page', async () => {
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
    vi.resetModules();
    const { CollectiveButton } = await import('../shell/CollectiveButton');
    const { CollectivesList } = await import('./CollectivesList');
    render(
      <>
        <CollectiveButton name="Ostravine" />
        <CollectivesList />
      </>,
    );
    expect(document.querySelector('.rail-other-collective[data-collective="tovrin"]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(screen.getByRole('button', { name: 'Add' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
    expect(document.querySelector('.rail-other-collective')).toBeNull();
    expect(window.localStorage.getItem('vantle.collectives.v1')).toBe('[]');
  });

  it('says when another collective\'s sign-in lapsed or never happened', () => {
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
    window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
    const view = deriveCollectives(editionConfigs);
    const detail = (s: CollectiveSignIn) => collectiveRows(view, () => s).find((r) => r.edition.id === 'vantle');
    expect(detail({ state: 'lapsed', handle: 'grace' })).toMatchObject({
      status: 'sign in again',
      detail: 'Its sign-in for grace has lapsed. One passkey tap at 127.0.0.1:47801 when you open it.',
    });
    expect(detail({ state: 'signed-out' })).toMatchObject({ status: 'not signed in', detail: 'Sign in with your passkey at 127.0.0.1:47801.' });
  });
});
