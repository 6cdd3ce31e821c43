import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ShellEvent } from '../shell-api/core';
import { percent, selfUpdateOn, takeWhatsNew, WHATS_NEW_KEY } from './updater';

describe('update rules', () => {
  it.each([
    [0, 0, 0],
    [5_100_000, 0, 0],
    [5_100_000, 10_000_000, 51],
    [12_000_000, 10_000_000, 100],
  ])('%i of %i bytes is %i %%', (received, total, pct) => expect(percent(received, total)).toBe(pct));

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', true, true],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36', true, false],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true, false],
    ['Mozilla/5.0 (X11; Linux x86_64)', false, false],
  ])('self-update for %s in the shell %s: %s', (agent, desktop, on) => expect(selfUpdateOn(desktop, agent, true)).toBe(on));

  it.each([
    ['the running version with notes', { version: '0.7.7', notes: 'Faster' }, { version: '0.7.7', notes: 'Faster' }],
    ['another version', { version: '0.7.6', notes: 'Faster' }, null],
    ['empty notes', { version: '0.7.7', notes: '  ' }, null],
  ])("what's new for %s", (_, record, shown) => {
    window.localStorage.setItem(WHATS_NEW_KEY, JSON.stringify(record));
    expect(takeWhatsNew('0.7.7')).toEqual(shown);
    expect(window.localStorage.getItem(WHATS_NEW_KEY)).toBeNull();
  });

  it('drops an unreadable record', () => {
    window.localStorage.setItem(WHATS_NEW_KEY, '{not json');
    expect(takeWhatsNew('0.7.7')).toBeNull();
    expect(window.localStorage.getItem(WHATS_NEW_KEY)).toBeNull();
  });
});

/** A stand-in for the shell: an update service behind `plugin:updater|check`, download events on install. */
let checked = false;

function fakeShell({ update, version = '0.7.6', failInstall }: { update: object | null; version?: string; failInstall?: string }) {
  const calls: Array<[string, unknown]> = [];
  const listeners = new Map<number, (e: ShellEvent<unknown>) => void>();
  let next = 1;
  const emit = (payload: unknown) => listeners.forEach((fn, id) => fn({ event: 'updater://download', id, payload }));
  window.__VANTLE_IPC__ = {
    invoke: async (cmd: string, args: unknown) => {
      calls.push([cmd, args]);
      if (cmd === 'plugin:app|version') return version;
      if (cmd === 'plugin:updater|check') {
        checked = true;
        return update;
      }
      if (cmd === 'plugin:event|listen') return next++;
      if (cmd === 'plugin:updater|download_and_install') {
        if (failInstall) throw failInstall;
        emit({ event: 'Started', data: { contentLength: 10_000_000 } });
        emit({ event: 'Progress', data: { chunkLength: 2_500_000 } });
        emit({ event: 'Progress', data: { chunkLength: 2_600_000 } });
        return null;
      }
      return null;
    },
    listen: (_event, id, fn) => listeners.set(id, fn),
    unlisten: (_event, id) => listeners.delete(id),
  };
  return { calls, emit };
}

async function renderUpdater() {
  vi.resetModules();
  const { SelfUpdate } = await import('./SelfUpdate');
  render(<SelfUpdate />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(1600);
  });
  // The shell's page API loads on first use: wait until the check has answered.
  await vi.waitFor(() => {
    if (!checked) throw new Error('no check yet');
  });
  await act(async () => {
    await vi.advanceTimersByTimeAsync(10);
  });
}

describe('the update card', () => {
  afterEach(() => {
    checked = false;
    delete window.__VANTLE_IPC__;
    vi.useRealTimers();
  });

  it('offers a newer version on the chosen channel, shows progress and restarts', async () => {
    vi.useFakeTimers();
    window.localStorage.setItem('vantle.update-channel.v1', 'early');
    const shell = fakeShell({ update: { version: '0.7.7', body: 'Faster start' } });
    await renderUpdater();
    expect(shell.calls.find(([c]) => c === 'plugin:updater|check')?.[1]).toEqual({ headers: { 'X-Update-Channel': 'early' } });
    expect(screen.getByText('Update available')).toBeTruthy();
    expect(screen.getByText(/is ready to install\./)).toBeTruthy();

    await act(async () => {
      fireEvent.click(screen.getByText('Update and restart'));
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(JSON.parse(window.localStorage.getItem(WHATS_NEW_KEY)!)).toEqual({ version: '0.7.7', notes: 'Faster start' });
    await vi.waitFor(() => expect(shell.calls.map(([c]) => c)).toContain('plugin:process|restart'));
    expect(screen.getByText('Restarting…')).toBeTruthy();
  });

  it('shows the progress while the download runs', async () => {
    vi.useFakeTimers();
    const shell = fakeShell({ update: { version: '0.7.7', body: '' } });
    const invoke = window.__VANTLE_IPC__!.invoke;
    let finish: () => void = () => {};
    window.__VANTLE_IPC__!.invoke = (cmd, args) => {
      if (cmd !== 'plugin:updater|download_and_install') return invoke(cmd, args);
      shell.emit({ event: 'Started', data: { contentLength: 10_000_000 } });
      shell.emit({ event: 'Progress', data: { chunkLength: 2_500_000 } });
      shell.emit({ event: 'Progress', data: { chunkLength: 2_600_000 } });
      return new Promise((resolve) => (finish = () => resolve(null)));
    };
    await renderUpdater();
    await act(async () => {
      fireEvent.click(screen.getByText('Update and restart'));
      await vi.advanceTimersByTimeAsync(10);
    });
    await vi.waitFor(() => expect(screen.getByText('Downloading update…')).toBeTruthy());
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('51');
    await act(async () => finish());
  });

  it.each([
    ['nothing newer', null],
    ['a failed check', undefined],
  ])("shows what's new once after an update even with %s", async (_, update) => {
    vi.useFakeTimers();
    window.localStorage.setItem(WHATS_NEW_KEY, JSON.stringify({ version: '0.7.7', notes: 'Faster start' }));
    fakeShell({ update: update ?? null, version: '0.7.7' });
    if (update === undefined) {
      const invoke = window.__VANTLE_IPC__!.invoke;
      window.__VANTLE_IPC__!.invoke = (cmd, args) => {
        if (cmd !== 'plugin:updater|check') return invoke(cmd, args);
        checked = true;
        return Promise.reject('offline');
      };
    }
    await renderUpdater();
    if (update === undefined) expect(screen.queryByText("What's new in 0.7.7")).toBeNull();
    else expect(screen.getByText("What's new in 0.7.7")).toBeTruthy();
    expect(window.localStorage.getItem(WHATS_NEW_KEY)).toBeNull();
  });

  it('shows no card when the install fails', async () => {
    vi.useFakeTimers();
    fakeShell({ update: { version: '0.7.7', body: 'x' }, failInstall: "the update isn't signed by this app's maker" });
    await renderUpdater();
    await act(async () => {
      fireEvent.click(screen.getByText('Update and restart'));
      await vi.advanceTimersByTimeAsync(10);
    });
    await vi.waitFor(() => expect(screen.queryByText('Downloading update…')).toBeNull());
    expect(screen.queryByRole('status')).toBeNull();
  });
});
