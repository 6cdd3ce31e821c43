import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Identity } from './identity';
import { fakeClock, fakeShell, loadPage, useDoor } from '../test/door';

const door = useDoor();

/** Signs in at the fake door and answers what the pairing gives the page. */
async function approvedSignIn(page: Awaited<ReturnType<typeof loadPage>>, options: Record<string, unknown> = {}) {
  const start = await fetch('http://127.0.0.1:47801/api/sarnic/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
  const { session, userId, displayName } = await door.approve(start.code, options);
  return { session, userId, displayName: displayName ?? userId, exp: page.sessionExpiry(session) };
}

/** Mounts a provider as a page load does, and hands back its live value. */
async function mount(page: Awaited<ReturnType<typeof loadPage>>) {
  const seen: { current: ReturnType<typeof page.useIdentity> | null } = { current: null };
  function Probe() {
    seen.current = page.useIdentity();
    return null;
  }
  const view = render(
    <page.IdentityProvider>
      <Probe />
    </page.IdentityProvider>,
  );
  await act(() => door.settle());
  await act(() => door.settle());
  return { value: () => seen.current!, identity: () => seen.current!.identity, unmount: view.unmount };
}

const stored = () => JSON.parse(window.localStorage.getItem('vantle.identity.v1') ?? 'null') as Identity | null;

describe('identity', () => {
  it('keeps the token in the secret store, not local storage, and is still signed in after a reload', async () => {
    const shell = fakeShell();
    let page = await loadPage();
    const events: unknown[] = [];
    window.addEventListener('vantle:identity', (e) => events.push((e as CustomEvent).detail));
    const first = await mount(page);
    const result = await approvedSignIn(page);
    await act(() => first.value().signIn(result));

    expect(first.identity()).toMatchObject({ signedIn: true, handle: 'Ada', userId: 'u-ada', session: result.session });
    expect(first.identity().localId).toMatch(/^[0-9a-f]{16}$/);
    expect(stored()).toEqual({ handle: 'Ada', localId: first.identity().localId, did: null, signedIn: true, userId: 'u-ada', sessionExp: result.exp });
    expect(window.localStorage.getItem('vantle.identity.v1')).not.toContain(result.session);
    expect(shell.secrets.get('key.identity.session')).toBe(result.session);
    expect(events).toEqual([{ signedOut: undefined }]);
    first.unmount();

    page = await loadPage();
    const again = await mount(page);
    expect(again.identity()).toMatchObject({ signedIn: true, handle: 'Ada', session: result.session });
    expect((await door.calls('whoami')).map((r) => r.body)).toEqual([{ session: result.session }]);
  });

  it('moves a token an older record kept in local storage into the secret store', async () => {
    const shell = fakeShell();
    const page = await loadPage();
    const { session } = await approvedSignIn(page);
    window.localStorage.setItem('vantle.identity.v1', JSON.stringify({ handle: 'Ada', localId: 'aa', did: null, signedIn: true, session, sessionExp: null }));
    const view = await mount(page);
    expect(view.identity()).toMatchObject({ signedIn: true, session });
    expect(shell.secrets.get('key.identity.session')).toBe(session);
    expect(stored()).not.toHaveProperty('session');
  });

  it.each([
    { what: 'a session that ran out', record: { signedIn: true, sessionExp: 1000 }, token: 'old', lapsedAs: 'Ada' },
    { what: 'a signed-in record whose token is gone', record: { signedIn: true, sessionExp: null }, token: undefined, lapsedAs: undefined },
    { what: 'an unreadable record', record: '{nope', token: 'old', lapsedAs: undefined },
  ])('starts signed out with $what', async ({ record, token, lapsedAs }) => {
    const shell = fakeShell();
    if (token) shell.secrets.set('key.identity.session', token);
    window.localStorage.setItem(
      'vantle.identity.v1',
      typeof record === 'string' ? record : JSON.stringify({ handle: 'Ada', localId: 'aa', did: null, ...record }),
    );
    const page = await loadPage();
    const view = await mount(page);
    expect(view.identity()).toEqual({ handle: null, localId: null, did: null, signedIn: false, ...(lapsedAs ? { lapsedAs } : {}) });
    if (lapsedAs) expect(shell.secrets.has('key.identity.session')).toBe(false);
    expect(await door.calls('whoami')).toEqual([]);
  });

  it('a stored sign-in shows as signed in only once its token is read', async () => {
    fakeShell();
    let page = await loadPage();
    const first = await mount(page);
    const result = await approvedSignIn(page);
    await act(() => first.value().signIn(result));
    first.unmount();

    page = await loadPage();
    const seen: { signedIn: boolean; session?: string; restoring: boolean }[] = [];
    function Probe() {
      const { identity, restoring } = page.useIdentity();
      seen.push({ signedIn: identity.signedIn, session: identity.session, restoring });
      return null;
    }
    render(
      <page.IdentityProvider>
        <Probe />
      </page.IdentityProvider>,
    );
    expect(seen[0]).toEqual({ signedIn: false, session: undefined, restoring: true });
    await vi.waitFor(() => expect(seen.at(-1)).toMatchObject({ signedIn: true, restoring: false }));
    expect(seen.filter((s) => s.signedIn && !s.session)).toEqual([]);
  });

  it('a token without an expiry never lapses on the page', async () => {
    fakeShell();
    let page = await loadPage();
    const first = await mount(page);
    const result = await approvedSignIn(page, { exp: null });
    expect(result.exp).toBeNull();
    await act(() => first.value().signIn(result));
    expect(stored()?.sessionExp).toBeNull();
    first.unmount();

    fakeClock(new Date('2040-01-01T00:00:00Z'));
    page = await loadPage();
    const later = await mount(page);
    expect(later.identity()).toMatchObject({ signedIn: true, session: result.session, sessionExp: null });
  });

  it('a session the service rejects at start signs out, keeps the local id and turns check-ins off', async () => {
    const shell = fakeShell();
    shell.secrets.set('key.identity.session', 'revoked-token');
    shell.secrets.set('app.0.7.6.participation.key', '{"pkcs8":"x","pub":"y"}');
    window.localStorage.setItem('vantle.identity.v1', JSON.stringify({ handle: 'Ada', localId: 'a1b2c3d4e5f60718', did: null, signedIn: true, sessionExp: null }));
    window.localStorage.setItem('vantle.participation.grant.v1', JSON.stringify({ id: 'g-1', userId: 'u', collective: 'ostravine', key: 'k', exp: 4e9 }));
    window.localStorage.setItem('vantle.matrix.session.v1', '{}');
    window.localStorage.setItem('vantle.matrix.first-room.v1', JSON.stringify({ userId: '@u-ada:127.0.0.1', roomId: '!members:127.0.0.1' }));
    const signedOut: unknown[] = [];
    window.addEventListener('vantle:identity', (e) => signedOut.push((e as CustomEvent).detail.signedOut));

    const page = await loadPage();
    const view = await mount(page);
    await vi.waitFor(() => expect(view.identity().signedIn).toBe(false));
    await act(() => door.settle());
    expect(view.identity()).toEqual({ handle: null, localId: 'a1b2c3d4e5f60718', did: null, signedIn: false, lapsedAs: 'Ada' });
    expect(signedOut).toContain('revoked-token');
    expect(shell.secrets.size).toBe(0);
    expect(window.localStorage.getItem('vantle.participation.grant.v1')).toBeNull();
    expect(window.localStorage.getItem('vantle.matrix.session.v1')).toBeNull();
    expect(window.localStorage.getItem('vantle.matrix.first-room.v1')).toBeNull();
    expect((await door.calls('grant-revoke')).map((r) => r.body)).toEqual([{ session: 'revoked-token', grantId: 'g-1' }]);
  });

  it('a rejection reported for another session changes nothing; for the current one it signs out', async () => {
    fakeShell();
    const page = await loadPage();
    const view = await mount(page);
    const result = await approvedSignIn(page);
    await act(() => view.value().signIn(result));

    act(() => page.reportSessionRejected('someone-elses-token'));
    expect(view.identity().signedIn).toBe(true);
    act(() => page.reportSessionRejected(result.session));
    expect(view.identity()).toMatchObject({ signedIn: false, lapsedAs: 'Ada' });
    expect(view.identity().localId).toMatch(/^[0-9a-f]{16}$/);
  });

  it('signing out forgets the token and the local id and says which session ended', async () => {
    const shell = fakeShell();
    const page = await loadPage();
    const view = await mount(page);
    const result = await approvedSignIn(page);
    await act(() => view.value().signIn(result));
    const ended: unknown[] = [];
    window.addEventListener('vantle:identity', (e) => ended.push((e as CustomEvent).detail.signedOut));
    act(() => view.value().signOut());
    await act(() => door.settle());
    expect(view.identity()).toEqual({ handle: null, localId: null, did: null, signedIn: false });
    expect(stored()).toEqual({ handle: null, localId: null, did: null, signedIn: false });
    expect(shell.secrets.size).toBe(0);
    expect(ended).toEqual([result.session]);
  });

  it('useIdentity outside the provider says so', async () => {
    const page = await loadPage();
    function Lost() {
      page.useIdentity();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Lost />)).toThrow('useIdentity must be used within IdentityProvider');
  });
});

describe('a second collective', () => {
  it('names every secret with its prefix and signs in at its own door', async () => {
    window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
    const shell = fakeShell();
    fakeClock();
    const page = await loadPage();
    const view = await mount(page);
    const pending = await page.signInWithPasskey();
    expect(pending.url).toBe(`http://127.0.0.1:47802/app/link?code=${pending.code}`);
    await door.approve(pending.code);
    const done = pending.done;
    await door.advance(2000);
    await act(async () => view.value().signIn(await done));
    const session = view.identity().session!;

    const approval = page.turnOnCheckIns(session).catch((e: Error) => e.message);
    await door.approve(await door.waitForCode('grant'));
    await door.advance(2000);
    await approval;
    expect(page.liveGrant()?.collective).toBe('tovrin');
    await act(() => view.value().signOut());
    await door.settle();

    expect([...shell.names].sort()).toEqual([
      'collective@tovrin.app.0.7.6.participation.key',
      'collective@tovrin.key.identity.session',
      'collective@tovrin.key.matrix.token',
    ]);
    expect(shell.secrets.size).toBe(0);
    expect((await door.calls('grant-revoke'))[0].host).toBe('partner');
    const touched = (await door.log()).filter((r) => r.path.startsWith('/api/sarnic'));
    expect(touched).toEqual([]);
  });
});
