import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deriveCollectives } from '../edition/collectives';
import { editionConfigs } from '../edition/editions';
import type { CollectiveSignIn } from '../identity/collectiveSignIn';
import { fakeShell, loadPage, useDoor } from '../test/door';
import type { Consents } from '../checkin/consents';
import { collectiveRows } from './collectives';
import { ConsentRows } from './ConsentRows';
import { claimView, type TamselClaim, type TamselRecord } from './tamsels';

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

describe('the consents an odd answer brings', () => {
  it.each([
    ['an unreadable acceptance time', { agreement: { upToDate: true, accepted: { at: 'yesterday-ish', version: '3', surface: 'web' }, history: [{}] }, weekly: { on: false }, checkins: { live: false } }, 'You accepted it on unknown.'],
    ['an acceptance time as Unix seconds', { agreement: { upToDate: true, accepted: { at: UNTIL, version: '3', surface: 'web' }, history: 'x' }, weekly: { on: false }, checkins: { live: false } }, 'You accepted it on 1 July 2026.'],
    ['no agreement, weekly or check-ins at all', {}, 'Your door has no record of you accepting it.'],
  ])('%s still shows the rows', (_case, consents, line) => {
    render(<ConsentRows consents={consents as unknown as Consents} contact="hi@example.org" readAgreement={() => {}} setWeekly={async () => {}} open={() => {}} />);
    expect(screen.getByText(/The agreement/)).toBeTruthy();
    expect(document.body.textContent).toContain(line);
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
