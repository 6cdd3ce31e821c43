import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IdentityProvider } from '../identity/IdentityProvider';
import { setBrokenPart } from '../kit/faults';
import { SkinProvider } from '../look/SkinProvider';
import { fakeBridge } from '../test/fakeBridge';
import { fakePaint } from '../test/fakePaint';
import { AppShell, shownModule } from './AppShell';
import { forgetComeBack } from './mainFrame';
import { initials } from './Rail';

const railIds = () => [...document.querySelectorAll('.rail [data-module]')].map((b) => b.getAttribute('data-module'));
const button = (id: string) => document.querySelector<HTMLButtonElement>(`.rail [data-module="${id}"]`)!;

function renderShell() {
  return render(
    <SkinProvider>
      <IdentityProvider>
        <AppShell />
      </IdentityProvider>
    </SkinProvider>,
  );
}

beforeEach(() => window.sessionStorage.setItem('intro.seen', '1'));

describe('the page shell', () => {
  it('first run of the default edition: the rail in order and the agent open', () => {
    renderShell();
    expect(railIds()).toEqual(['collective', 'notes', 'agent', 'meet', 'chat', 'pay', 'journal', 'plugins', 'collapse', 'settings', 'identity']);
    expect(document.querySelector('.panel-area')?.getAttribute('data-module')).toBe('agent');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Talk to Ostravine');
    expect(button('chat').title).toBe('Chat: Talk to the people in your collective. Drag to move it');
    expect(button('identity').title).toBe('Profile: sign in to Ostravine');
  });

  it('Alt with an arrow moves the focused plugin and keeps the focus on it', () => {
    renderShell();
    button('meet').focus();
    fireEvent.keyDown(button('meet'), { key: 'ArrowDown', altKey: true });
    expect(railIds().slice(2, 7)).toEqual(['agent', 'chat', 'meet', 'pay', 'journal']);
    expect(document.activeElement).toBe(button('meet'));
    fireEvent.keyDown(button('meet'), { key: 'ArrowLeft', altKey: true });
    fireEvent.keyDown(button('meet'), { key: 'ArrowUp', altKey: true });
    expect(railIds().slice(2, 7)).toEqual(['meet', 'agent', 'chat', 'pay', 'journal']);
    expect(JSON.parse(window.localStorage.getItem('vantle.rail.order.v1')!)).toEqual(['meet', 'agent', 'chat', 'pay', 'journal']);
  });

  it('dragging the fourth plugin onto the place after the first puts it second', () => {
    renderShell();
    const dataTransfer = { setData() {}, effectAllowed: '' };
    fireEvent.dragStart(button('pay'), { dataTransfer });
    // Buttons measure 0 x 0 here and jsdom drops the pointer position, so every drop lands "after".
    fireEvent.dragOver(button('agent'), { dataTransfer });
    expect(button('agent').dataset.drop).toBe('after');
    fireEvent.drop(button('agent'), { dataTransfer });
    expect(railIds().slice(2, 7)).toEqual(['agent', 'pay', 'meet', 'chat', 'journal']);
    expect(JSON.parse(window.localStorage.getItem('vantle.rail.order.v1')!)).toEqual(['agent', 'pay', 'meet', 'chat', 'journal']);
    fireEvent.dragStart(button('agent'), { dataTransfer });
    fireEvent.drop(button('journal'), { dataTransfer });
    expect(railIds().slice(2, 7)).toEqual(['pay', 'meet', 'chat', 'journal', 'agent']);
  });

  it('the profile button shows who is signed in, once the token is read', async () => {
    window.localStorage.setItem(
      'vantle.identity.v1',
      JSON.stringify({ handle: 'ada lovelace', localId: null, did: null, signedIn: true, session: 'x.y.z', sessionExp: null }),
    );
    renderShell();
    expect(button('identity').title).toBe('Profile: sign in to Ostravine');
    await waitFor(() => expect(button('identity').title).toBe('Profile: signed in as ada lovelace'));
    expect(button('identity').textContent).toContain('AL');
  });

  it.each([
    ['the brand skin', null, '/brand/ostravine.png'],
    ['a plain skin keeps the collective\'s own logo', { name: 'Bike club', spectrum: ['#7c3aed'] }, '/brand/ostravine.png'],
    ['a logo of the look\'s own', { logo: 'https://example.org/club.png' }, 'https://example.org/club.png'],
  ])('the rail\'s top shows %s', (_, stored, logo) => {
    if (stored) window.localStorage.setItem('vantle.skin.v1', JSON.stringify(stored));
    renderShell();
    expect(button('collective').querySelector('img')?.getAttribute('src')).toBe(logo);
  });

  it('Ctrl+\\ collapses the rail anywhere and remembers it', () => {
    renderShell();
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: '\\', ctrlKey: true }));
    });
    expect(document.querySelector('.rail')?.getAttribute('data-collapsed')).toBe('true');
    expect(window.localStorage.getItem('vantle.rail.collapsed.v1')).toBe('1');
    expect(button('collapse').title).toBe('Show names (Ctrl+\\)');
  });

  it('a plugin removed in the catalogue leaves the rail and stays removed', async () => {
    const first = renderShell();
    fireEvent.click(button('plugins'));
    // The dialog's code loads when it is first opened.
    const dialog = await screen.findByRole('dialog', { name: 'Plugins' }, { timeout: 20000 });
    const meetRow = [...dialog.querySelectorAll('.kit-row')].find((r) => r.textContent?.includes('Sarnic Sessions') && r.textContent.includes('Remove'))!;
    fireEvent.click([...meetRow.querySelectorAll('button')].find((b) => b.textContent === 'Remove')!);
    expect(railIds()).not.toContain('meet');
    first.unmount();
    renderShell();
    expect(railIds()).not.toContain('meet');
  });

  it('the catalogue takes the focus, closes on Escape and gives the focus back to the Plugins button', async () => {
    renderShell();
    button('plugins').focus();
    fireEvent.click(button('plugins'));
    const dialog = await screen.findByRole('dialog', { name: 'Plugins' }, { timeout: 20000 });
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(button('plugins'));
  });

  it('a panel that throws shows its sentence in place; the rail and the other panels keep working', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    act(() => setBrokenPart('agent'));
    try {
      renderShell();
      expect(document.querySelector('.panel-main [data-boundary="agent"]')?.textContent).toContain("Ostravine couldn't be shown");
      fireEvent.click(button('notes'));
      // Notes' code loads when it is first opened.
      expect(await screen.findByRole('heading', { level: 1, name: 'Notes' }, { timeout: 20000 })).toBeTruthy();
      // Coming back starts it afresh: mended, it draws.
      act(() => setBrokenPart(null));
      fireEvent.click(button('agent'));
      expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Talk to Ostravine');
    } finally {
      act(() => setBrokenPart(null));
    }
  });

  it('shows Notes for an id that is not installed', () => {
    expect(shownModule('swap', ['agent']).id).toBe('notes');
    expect(shownModule('settings', []).id).toBe('settings');
    expect(shownModule('chat', ['chat']).id).toBe('chat');
  });
});

describe('the window coming back to the app', () => {
  // A fresh page at the address the program loads it at.
  function loadAt(address: string) {
    cleanup();
    window.history.replaceState(null, '', address);
    forgetComeBack();
    return renderShell();
  }
  const open = () => document.querySelector('.panel-area')?.getAttribute('data-module');
  const notice = () => document.querySelector('.main-frame-notice')?.textContent ?? null;

  afterEach(() => {
    window.history.replaceState(null, '', '/');
    forgetComeBack();
  });

  it.each([
    ['left', 'The window was sent away from the app, so it has been brought back.'],
    ['failed', "A page couldn't be shown in the window, so the app has been opened again."],
    ['stopped', 'The window stopped unexpectedly and has been opened again.'],
  ])('brought back (%s): the panel the member had open, said once, and the reason leaves the address', (reason, words) => {
    loadAt('/index.html');
    fireEvent.click(button('settings'));
    loadAt(`/index.html?back=${reason}`);
    expect(open()).toBe('settings');
    expect(notice()).toContain(words);
    expect(window.location.search).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(notice()).toBeNull();
    // A reload by the member is a fresh start: the home panel, nothing said.
    loadAt('/index.html');
    expect(open()).toBe('agent');
    expect(notice()).toBeNull();
  });

  it('a reason it does not know is dropped from the address and says nothing', () => {
    loadAt('/index.html');
    fireEvent.click(button('settings'));
    loadAt('/index.html?back=%3Cb%3Ehi&q=1');
    expect(open()).toBe('agent');
    expect(notice()).toBeNull();
    expect(window.location.search).toBe('?q=1');
  });

  it('a page that stayed where it was hears so from the program, listened for once the page has painted', async () => {
    const bridge = fakeBridge(() => null);
    const firstPaint = fakePaint();
    try {
      loadAt('/index.html');
      // Nothing of the shell's event modules while the first screen is drawn.
      await act(async () => {});
      bridge.emit('main-frame', { reason: 'stayed' });
      expect(notice()).toBeNull();
      act(() => firstPaint.paint());
      // The notice listens once the event module has loaded.
      await waitFor(() => {
        bridge.emit('main-frame', { reason: 'stayed' });
        expect(notice()).toContain("That page couldn't be opened here, so the window stayed where it was.");
      });
      expect(open()).toBe('agent');
    } finally {
      cleanup();
      bridge.remove();
      firstPaint.restore();
    }
  });
});

describe('the keyboard', () => {
  it('the first Tab stop skips to the panel', () => {
    renderShell();
    const first = document.querySelector<HTMLElement>('a, button, input, textarea, select, [tabindex]:not([tabindex="-1"])');
    expect(first?.textContent).toBe('Skip to the panel');
    fireEvent.click(first!);
    expect(document.activeElement).toBe(document.querySelector('.panel-area'));
    expect(window.location.hash).toBe('');
  });
});

describe('the profile button’s letters', () => {
  it.each([
    ['Ada Lovelace', 'AL'],
    ['ada.lovelace', 'AL'],
    ['Grace Brewster Hopper', 'GH'],
    ['ada', 'A'],
    ['@bo', 'B'],
  ])('%s reads %s', (name, letters) => {
    expect(initials(name)).toBe(letters);
  });
});
