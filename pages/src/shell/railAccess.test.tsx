import { render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeShell, loadPage, useDoor } from '../test/door';

const door = useDoor();

const railIds = () => [...document.querySelectorAll('.rail [data-module]')].map((b) => b.getAttribute('data-module'));

/** The partner collective's page with a member signed in there. */
async function tovrinShell() {
  window.sessionStorage.setItem('intro.seen', '1');
  window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
  window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
  const shell = fakeShell();
  const start = await fetch('http://127.0.0.1:47802/api/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
  const { session } = await door.approve(start.code);
  shell.secrets.set('collective@tovrin.key.identity.session', session);
  window.localStorage.setItem('vantle.identity.v1', JSON.stringify({ handle: 'Ada', localId: 'a1', did: null, signedIn: true, sessionExp: null }));
  const page = await loadPage();
  const { AppShell } = await import('./AppShell');
  const { SkinProvider } = await import('../look/SkinProvider');
  const view = render(
    <SkinProvider>
      <page.IdentityProvider>
        <AppShell />
      </page.IdentityProvider>
    </SkinProvider>,
  );
  return { view, session };
}

describe("the rail and the member's access", () => {
  it('a plugin at level "none" for the member leaves the rail; signed out it comes back', async () => {
    await door.script({ method: 'POST', path: '/api/access/me', body: { roles: ['member'], levels: { pay: 'none', chat: 'join' }, approver: false } });
    await tovrinShell();
    expect(railIds()).toContain('pay');
    await waitFor(() => expect(railIds()).not.toContain('pay'));
    expect(railIds()).toContain('chat');
    // The console isn't signed in, so its plugins stay off the rail whatever is installed.
    expect(railIds()).not.toContain('operations');

    document.querySelector<HTMLButtonElement>('.rail [data-module="identity"]')!.click();
    const signOut = await waitFor(() => {
      const found = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Sign out');
      if (!found) throw new Error('no Sign out button yet');
      return found;
      // The profile's code loads when it is first opened, which a busy machine takes a while over.
    }, { timeout: 20000 });
    signOut.click();
    // Another member's record never decides the rail: with nobody signed in, pay is back.
    await waitFor(() => expect(railIds()).toContain('pay'));
  });
});
