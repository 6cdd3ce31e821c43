import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { fakeClock, fakeShell, loadPage, useDoor } from '../../src/test/door';
import type { PluginContext } from '../../src/plugin-api';

const door = useDoor();

/** The partner collective's invite panel, with Ada signed in there and check-ins on. */
async function inviterPanel() {
  fakeClock();
  window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
  window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
  const shell = fakeShell();
  const start = await fetch('http://127.0.0.1:47802/api/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
  const { session } = await door.approve(start.code, { displayName: 'Ada' });
  shell.secrets.set('collective@tovrin.key.identity.session', session);
  window.localStorage.setItem('vantle.identity.v1', JSON.stringify({ handle: 'Ada', localId: 'a1', did: null, signedIn: true, sessionExp: null }));
  const page = await loadPage();
  const approval = page.turnOnCheckIns(session);
  await door.approve(await door.waitForCode('grant'));
  await door.advance(2000);
  await approval;

  const { InvitePanel } = await import('./InvitePanel');
  const { SkinProvider } = await import('../../src/look/SkinProvider');
  const { allPlugins } = await import('../../src/registry/registry');
  const context = { installed: ['chat', 'pay', 'invite'], catalogue: allPlugins } as unknown as PluginContext;
  render(
    <SkinProvider>
      <page.IdentityProvider>
        <InvitePanel {...context} />
      </page.IdentityProvider>
    </SkinProvider>,
  );
  return page;
}

const payloadOf = (link: string) => JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(link.split('#')[1].replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0))));

describe('copying an invite with a role', () => {
  it('signs the invite as it stands at the click, even before its id has caught up with the last keystroke', async () => {
    const writeText = vi.fn(async (_text: string) => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const page = await inviterPanel();
    const picker = await door.until(async () => document.querySelector<HTMLSelectElement>('.invite-roles select') ?? undefined, 'read the roles');
    expect([...picker.options].map((o) => o.value)).not.toContain('operator');
    fireEvent.change(picker, { target: { value: 'steward' } });
    fireEvent.change(screen.getByRole('textbox', { name: /A note/ }), { target: { value: 'Come to the Monday call.' } });
    fireEvent.click(screen.getByRole('button', { name: 'Copy link' }));
    const link = await door.until(async () => writeText.mock.calls[0]?.[0], 'copied the link');

    const payload = payloadOf(link);
    expect(payload).toMatchObject({ from: 'Ada', note: 'Come to the Monday call.', role: 'steward', grant: page.liveGrantId() });
    const { inviteId } = await import('../../src/invites');
    const id = await inviteId({ from: 'Ada', fromDid: null, slug: 'tovrin', note: 'Come to the Monday call.', ts: payload.ts });
    const { checkins } = await door.state();
    const signed = checkins.filter((c: { kind: string }) => c.kind === 'invite');
    expect(signed).toHaveLength(1);
    expect(signed[0].session).toMatch(new RegExp(`^invite:${id}:`));
    expect(signed[0].verified).toBe(true);
    expect(window.localStorage.getItem('vantle.invited.v1')).not.toBeNull();

    // Copied again unchanged: the signature still holds, so nothing is signed twice.
    fireEvent.click(screen.getByRole('button', { name: 'Copy invite' }));
    const message = await door.until(async () => writeText.mock.calls[1]?.[0], 'copied the message');
    expect(message).toContain(`1. Open this link: ${link}`);
    expect((await door.state()).checkins.filter((c: { kind: string }) => c.kind === 'invite')).toHaveLength(1);
  });
});

describe('copying an invite without a role', () => {
  it.each([
    ['takes it', () => Promise.resolve(), 0, 'Copied'],
    ['refuses it', () => Promise.reject(new DOMException('denied', 'NotAllowedError')), 0, 'The clipboard would not take it. Select the text below and copy it yourself.'],
    ['never answers', () => new Promise<void>(() => {}), 4000, 'The clipboard would not take it. Select the text below and copy it yourself.'],
  ])('writes within the click, and says so when the clipboard %s', async (_name, answer, wait, text) => {
    const writeText = vi.fn(answer);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { InvitePanel } = await import('./InvitePanel');
    const { SkinProvider } = await import('../../src/look/SkinProvider');
    const { IdentityProvider } = await import('../../src/identity');
    render(
      <SkinProvider>
        <IdentityProvider>
          <InvitePanel {...({ installed: [], catalogue: [] } as unknown as PluginContext)} />
        </IdentityProvider>
      </SkinProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Copy link' }));
    expect(writeText).toHaveBeenCalledWith(document.querySelector('.invite-message')!.getAttribute('data-link'));
    await act(() => vi.advanceTimersByTimeAsync(wait));
    screen.getByText(text);
  });
});
