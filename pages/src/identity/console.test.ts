import { describe, expect, it, vi } from 'vitest';
import { fakeClock, fakeShell, loadPage, useDoor } from '../test/door';

const door = useDoor();

async function tovrinPage(options: { memberSession?: string } = {}) {
  window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
  window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
  const shell = fakeShell();
  if (options.memberSession) {
    window.localStorage.setItem('vantle.identity.v1', JSON.stringify({ handle: 'Ada', localId: null, did: null, signedIn: true, sessionExp: null }));
    shell.secrets.set('collective@tovrin.key.identity.session', options.memberSession);
  }
  return { shell, page: await loadPage() };
}

/** A member session the fake door gave out, on the console's list or not. */
async function memberSession(consoleMember: boolean) {
  const start = await fetch('http://127.0.0.1:47802/api/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
  return (await door.approve(start.code, { consoleMember })).session as string;
}

const PAIRED = 'collective@tovrin.app.0.7.6.ops.tovrin';

describe('the operations console', () => {
  it('opens with the member sign-in when the console lists the member', async () => {
    const session = await memberSession(true);
    const { page } = await tovrinPage({ memberSession: session });
    await page.refreshConsole();
    const state = await readState(page);
    expect(state).toMatchObject({ kind: 'ready', via: 'member', me: { company: 'Tovrin', who: { name: 'Ada' } } });
    const [me] = (await door.log()).filter((r) => r.path === '/api/ops/me');
    expect(me.headers.authorization).toBe(`Bearer ${session}`);
  });

  it("the member's sign-out ends the console session their sign-in opened", async () => {
    const session = await memberSession(true);
    const { page } = await tovrinPage({ memberSession: session });
    await page.refreshConsole();
    expect(await readState(page)).toMatchObject({ kind: 'ready', via: 'member' });
    window.dispatchEvent(new CustomEvent('vantle:identity', { detail: { signedOut: session } }));
    await vi.waitFor(async () => {
      const signout = (await door.log()).filter((r) => r.path === '/api/ops/app/signout');
      expect(signout.map((r) => r.headers.authorization)).toEqual([`Bearer ${session}`]);
    });
  });

  it('a console that answers an HTML page is unreached, not a refusal, and is read again on Try again', async () => {
    const session = await memberSession(true);
    const { page } = await tovrinPage({ memberSession: session });
    await door.script({ host: 'partner', path: '/api/ops/me', method: 'GET', status: 200, body: '<html><body>Welcome to nginx!</body></html>', type: 'text/html', times: 1 });
    await page.refreshConsole();
    expect(await readState(page)).toEqual({
      kind: 'signed-out',
      why: 'no-access',
      error: "The console sent an answer this app can't read. Try again in a moment.",
      unreached: true,
    });
    await page.refreshConsole();
    expect(await readState(page)).toMatchObject({ kind: 'ready', via: 'member', me: { company: 'Tovrin', who: { name: 'Ada' } } });
  });

  it('pairs this computer, keeps the token as an app secret, and drops it when the console stops taking it', async () => {
    fakeClock();
    const session = await memberSession(false);
    const { shell, page } = await tovrinPage({ memberSession: session });
    await page.refreshConsole();
    expect(await readState(page)).toEqual({ kind: 'signed-out', why: 'no-access' });

    const pairing = page.pairConsole();
    const code = await door.waitForCode('ops');
    expect(await readState(page)).toEqual({ kind: 'pairing', code, url: `http://127.0.0.1:47802/ops/link?code=${code}` });
    expect(shell.opened).toEqual([`http://127.0.0.1:47802/ops/link?code=${code}`]);
    await door.approve(code);
    await door.advance(2000);
    await pairing;
    expect(await readState(page)).toMatchObject({ kind: 'ready', via: 'pair' });
    const token = shell.secrets.get(PAIRED)!;
    expect(token).toMatch(/^ops-token-/);
    const [start] = (await door.log()).filter((r) => r.path === '/api/ops/app/pair/start');
    expect(start.body).toEqual({ device: page.deviceLabel });

    // The console forgets the token: the next call is refused, and the page lets go of it.
    await fetch('http://127.0.0.1:47802/api/ops/app/signout', { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
    const response = await page.consoleFetch('/api/ops/me');
    expect(response.status).toBe(401);
    await door.settle();
    expect(await readState(page)).toEqual({ kind: 'signed-out', why: 'no-access', error: "The console's sign-in ran out. Sign in again." });
    expect(shell.secrets.has(PAIRED)).toBe(false);
  });

  it('a code that runs out says so; unpairing signs out at the console', async () => {
    fakeClock();
    const { shell, page } = await tovrinPage();
    const first = page.pairConsole();
    await door.approve(await door.waitForCode('ops'), { expire: true });
    await door.advance(2000);
    await first;
    expect(await readState(page)).toEqual({ kind: 'signed-out', why: 'app-signed-out', error: 'The code ran out. Try again.' });

    const second = page.pairConsole();
    await door.approve(await door.waitForCode('ops'));
    await door.advance(2000);
    await second;
    const token = shell.secrets.get(PAIRED);
    await page.unpairConsole();
    const signout = (await door.log()).filter((r) => r.path === '/api/ops/app/signout');
    expect(signout.map((r) => r.headers.authorization)).toEqual([`Bearer ${token}`]);
    expect(shell.secrets.has(PAIRED)).toBe(false);
    expect(await readState(page)).toEqual({ kind: 'signed-out', why: 'app-signed-out' });
  });

  it('an edition without a console answers 404 and stays unavailable', async () => {
    fakeShell();
    const page = await loadPage();
    const response = await page.consoleFetch('/api/ops/me');
    expect(response.status).toBe(404);
    expect(await response.json()).toEqual({ error: 'This edition has no operations console.' });
    expect(await readState(page)).toEqual({ kind: 'unavailable' });
  });
});

/** The console state as a reader sees it. */
async function readState(page: Awaited<ReturnType<typeof loadPage>>) {
  const { renderHook } = await import('@testing-library/react');
  const { result, unmount } = renderHook(() => page.useConsole());
  const state = result.current;
  unmount();
  return state;
}
