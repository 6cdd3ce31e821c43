import { describe, expect, it, vi } from 'vitest';
import { fakeClock, fakeShell, holdAnswers, loadPage, useDoor } from '../test/door';

const door = useDoor();

async function tovrinPage() {
  window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
  window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
  fakeShell();
  return loadPage();
}

describe('proposing a change of access', () => {
  it('signs the change with a check-in and the service finds the same record id', async () => {
    fakeClock(new Date('2026-07-01T09:00:00Z'));
    const page = await tovrinPage();
    await door.approvedCheckIns(page);

    const change = { what: 'role', person: '  Grace.H ', role: 'steward', add: true, why: ' runs the rota ' } as const;
    expect(await page.proposeAccessChange(change)).toEqual({ ok: true, what: 'role', already: false });
    expect(await page.proposeAccessChange(change)).toEqual({ ok: true, what: 'role', already: true });

    const [propose] = (await door.log()).filter((r) => r.path === '/api/access/propose');
    const record = { v: 1, collective: 'tovrin', on: '2026-07-01', what: 'role', person: 'grace.h', role: 'steward', add: true, why: 'runs the rota' };
    expect(propose.body).toEqual({ change: record, grantId: page.liveGrantId() });
    const [participate] = await door.calls('participate');
    expect(participate.body.session).toBe(`access:${await page.canonicalHash(record, 22)}`);
  });

  it('asks for check-ins when they are off, and sends nothing', async () => {
    const page = await tovrinPage();
    expect(await page.proposeAccessChange({ what: 'level', plugin: 'chat', role: 'member', level: 'see', why: 'quiet week' })).toEqual({
      ok: false,
      needsCheckIns: true,
      error: 'Changes are signed with your check-in key, and check-ins are off on this computer.',
    });
    expect(await door.log()).toEqual([]);
  });

  it('says so in an edition without an access service', async () => {
    fakeShell();
    const page = await loadPage();
    expect(await page.proposeAccessChange({ what: 'level', plugin: 'chat', role: 'member', level: 'see', why: '' })).toEqual({
      ok: false,
      error: 'Ostravine has no address for this yet.',
    });
  });
});

describe('reading access and consent', () => {
  it('reads the grid and the member, and says what failed', async () => {
    const { renderHook, waitFor } = await import('@testing-library/react');
    const page = await tovrinPage();
    const start = await fetch('http://127.0.0.1:47802/api/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
    const { session } = await door.approve(start.code);

    const { result, rerender } = renderHook(({ s, n }) => ({ access: page.useAccess(s, n), consents: page.useConsents(s, n) }), {
      initialProps: { s: session, n: 0 },
    });
    await waitFor(() => expect(result.current.access.me?.roles).toEqual(['member']));
    expect(page.pickableRoles(result.current.access.grid!.roles).map((r) => r.id)).toEqual(['member', 'steward']);
    await waitFor(() => expect(result.current.consents.consents?.agreement?.upToDate).toBe(true));

    // A read that fails names the status; a refused member gives the service's reason.
    await door.script({ path: '/api/access', method: 'GET', status: 500, body: { error: 'not shown for reads' }, times: 1 });
    rerender({ s: session, n: 1 });
    await waitFor(() => expect(result.current.access.error).toBe('The server answered 500.'));
    // Signed out: the member's record and consents go with the session, at once.
    rerender({ s: null as unknown as string, n: 1 });
    expect(result.current.access.me).toBeNull();
    expect(result.current.consents.consents).toBeNull();
    expect(result.current.access.grid).not.toBeNull();
    rerender({ s: session, n: 1 });
    await waitFor(() => expect(result.current.access.me?.roles).toEqual(['member']));

    rerender({ s: 'a-stranger', n: 2 });
    // Until the stranger's own record arrives, none is shown, least of all the last member's.
    expect(result.current.access.me).toBeNull();
    await waitFor(() => expect(result.current.access.error).toBe('That sign-in is no longer valid.'));
    await waitFor(() => expect(result.current.consents.error).toBe('That sign-in is no longer valid.'));
  });

  it('gives up on an access service that takes the call and never answers, and reads again when asked', async () => {
    const { act, renderHook, waitFor } = await import('@testing-library/react');
    const page = await tovrinPage();
    const start = await fetch('http://127.0.0.1:47802/api/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
    const { session } = await door.approve(start.code);
    // The host takes both reads and never answers; only the page's own limit ends them.
    const host = holdAnswers(/\/api\/access/);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });

    const { result, rerender } = renderHook(({ n }) => page.useAccess(session, n), { initialProps: { n: 0 } });
    await act(() => vi.advanceTimersByTimeAsync(page.ACCESS_WAIT_MS - 1));
    expect(result.current.error).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.error).toBe("Couldn't reach the access service. Check your connection and try again.");
    expect(result.current.grid).toBeNull();
    expect(result.current.me).toBeNull();

    // "Try again" reads afresh, and an answer now clears the failure.
    vi.useRealTimers();
    host.answer();
    rerender({ n: 1 });
    // The host failed a moment ago, so its reads go one at a time, each in its turn.
    await waitFor(
      () => {
        expect(result.current.me?.roles).toEqual(['member']);
        expect(result.current.grid).not.toBeNull();
      },
      { timeout: 10_000 },
    );
    expect(result.current.error).toBeNull();
  });
});

describe('reading the grid and the member field by field', () => {
  it('keeps what has its type and drops the rest, so nothing reads as "undefined"', async () => {
    const { accessGridOf, accessMeOf } = await import('./access');
    const grid = accessGridOf({
      roles: [{ id: 'member', default: true }, { id: 'steward', name: 'Steward', line: 'Runs the rota', holders: '3' }, { name: 'no id' }, null],
      plugins: { chat: { member: 'join', steward: 'superuser' }, pay: 'run' },
      elsewhere: { operations: 'Keeps its own list', files: 7 },
      approvers: 42,
    });
    expect(grid).toEqual({
      roles: [
        { id: 'member', name: 'member', line: '', default: true, holders: 0 },
        { id: 'steward', name: 'Steward', line: 'Runs the rota', holders: 0 },
      ],
      plugins: { chat: { member: 'join' } },
      elsewhere: { operations: 'Keeps its own list' },
    });
    expect(accessMeOf({ roles: ['member', 3], levels: { chat: 'see', pay: null }, approver: 'yes', people: [{ userId: 'ada', roles: 'steward' }, {}] })).toEqual({
      roles: ['member'],
      levels: { chat: 'see' },
      approver: false,
      people: [{ userId: 'ada', roles: [] }],
    });
    expect(accessMeOf({})).toEqual({ roles: [], levels: {}, approver: false });
  });

  it('a grid with neither roles nor plugins is no grid', async () => {
    const { accessGridOf } = await import('./access');
    expect(() => accessGridOf({ error: 'maintenance' })).toThrow("The access service sent an answer this app can't read. Try again in a moment.");
  });
});
