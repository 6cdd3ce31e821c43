import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { emptyIdentity, instance, savePassword, type Identity, type PluginContext } from '../../src/plugin-api';
import { AgentPanel } from './AgentPanel';

const member: Identity = { handle: 'Ada', localId: 'l1', did: null, signedIn: true, session: 'token' };

function panel(identity: Identity, open: (id: string) => void = () => {}) {
  const context: PluginContext = { identity, instance, open, installed: ['agent', 'journal', 'chat', 'meet', 'pay'] };
  return render(<AgentPanel {...context} />);
}

const items = () => [...document.querySelectorAll('.agent-setup-items li')].map((li) => `${li.getAttribute('data-item')}:${li.getAttribute('data-done')}`);
const buttons = (selector: string) => [...document.querySelectorAll(`${selector} button`)].map((b) => b.textContent);

describe('the agent panel', () => {
  it('welcomes a member who is signed out, with the workspace and no way to ask yet', () => {
    const open = vi.fn();
    panel(emptyIdentity, open);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Talk to Ostravine');
    expect(screen.getByText('Make yourself at home')).toBeTruthy();
    expect(screen.getByText("Sign in when you're ready to ask Ostravine a question.")).toBeTruthy();
    expect([...document.querySelectorAll('.agent-tile')].map((t) => t.getAttribute('data-module'))).toEqual(['meet', 'chat', 'pay', 'journal']);
    expect(document.querySelector('.agent-footer')).toBeNull();
    expect(document.querySelector('.agent-suggestions')).toBeNull();
    fireEvent.click(screen.getByText('Sign in'));
    expect(open).toHaveBeenCalledWith('identity');
  });

  it('keeps the set-up list live: a saved password ticks its item off', async () => {
    panel(member);
    expect(screen.getByText('Set up what you need')).toBeTruthy();
    fireEvent.click(screen.getByText('Set up what you need'));
    expect(items()).toEqual(['signin:true', 'checkins:false', 'chat:false', 'keys:false']);
    expect(buttons('[data-item="keys"]')).toEqual(['Ask', 'Open Settings']);
    expect(screen.getByText('1 of 4').textContent).toBe('1 of 4');
    expect(buttons('.agent-suggestions')).toEqual([
      "What's next after signing in?",
      'What can the Ostravine app do?',
      'What are check-ins and how do I turn them on?',
      'How do I chat with people here?',
    ]);

    await act(() => savePassword('openai', 'sk-not-really'));
    expect(items()).toContain('keys:true');
    expect(screen.getByText('2 of 4')).toBeTruthy();
    // The unfolded list stays unfolded.
    expect(window.localStorage.getItem('vantle.agent.setup-folded.v1')).toBe('0');
  });

  it('refuses to send a question that holds a key, and points to Settings', () => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    const open = vi.fn();
    panel(member, open);
    const input = screen.getByPlaceholderText('Ask Ostravine…') as HTMLTextAreaElement;
    fireEvent.change(input, { target: { value: 'is this right: sk_live_51HabcdefGHIJ' } });
    fireEvent.keyDown(input, { key: 'Enter' });

    expect(input.value).toBe('');
    expect(screen.getByText('(not sent)')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe(
      "That looks like a key, so I didn't send it. Save keys in Settings, where they go into this computer's secure store.",
    );
    fireEvent.click(screen.getByText('Open Settings'));
    expect(open).toHaveBeenCalledWith('settings');
    expect(fetch).not.toHaveBeenCalled();
    const [kept] = JSON.parse(window.localStorage.getItem('vantle.agent.conversations.v1')!);
    expect(kept.turns).toEqual([expect.objectContaining({ q: '(not sent)', a: '', actions: ['settings'] })]);
    vi.unstubAllGlobals();
  });
});
