// What the view says in each state of the program, and the switch.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { fakeBridge } from '../../../src/test/fakeBridge';
import { PrivateBody, RESTARTING, SLOW_START, STOPPED_TITLE } from './PrivateBody';

const base = { enabled: true, version: '6.4.2', canConnect: true, relayHost: 'smp.ostravine.app', fetchedBytes: null, fetchTotal: null, error: null };

afterEach(() => {
  delete window.__VANTLE_IPC__;
});

it.each([
  [null, 'Switch on private chats'],
  [{ ...base, enabled: false, phase: 'off' }, 'Switch on private chats'],
  [{ ...base, phase: 'fetching', fetchedBytes: 3_400_000, fetchTotal: 12_600_000 }, 'Fetching the messaging program (3 of 13 MB)'],
  [{ ...base, phase: 'fetching' }, 'Fetching the messaging program'],
  [{ ...base, phase: 'starting' }, 'Starting private chats'],
  [{ ...base, phase: 'error', error: 'private messages stopped (exit status: 1): boom' }, STOPPED_TITLE],
  [{ ...base, phase: 'error' }, STOPPED_TITLE],
])('%j shows %s', async (status, text) => {
  fakeBridge((cmd) => (cmd === 'simplex_status' ? status : null));
  render(<PrivateBody handle="Ada" />);
  expect(await screen.findByText(text)).toBeTruthy();
  expect(!!screen.queryByText('This computer')).toBe(!!status && status.phase !== 'off');
});

// What failed, in a sentence, with Try again; the back end's words, however plain, behind Details.
it.each([
  [
    "couldn't reach 127.0.0.1:47801 for private messages: OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number",
    "Couldn't download the messaging program. Check your connection, then try again.",
  ],
  [
    'private messages stopped (exit status: 1): cannot open database',
    'The messaging program keeps stopping. Try again, and if it stops again, switch private chats off and on later.',
  ],
  [
    'private messages started but never opened their local port',
    'The messaging program started but never answered. Try again, or switch private chats off and on later.',
  ],
  [
    "the signature isn't a minisign signature",
    "The download of the messaging program didn't pass this app's checks, so nothing was installed. Try again later.",
  ],
])('%s leads with what failed', async (error, lead) => {
  fakeBridge((cmd) => (cmd === 'simplex_status' ? { ...base, phase: 'error', error } : null));
  render(<PrivateBody handle="Ada" />);
  expect(await screen.findByRole('heading', { name: STOPPED_TITLE })).toBeTruthy();
  expect(screen.getByText(lead)).toBeTruthy();
  expect(['Try again', 'Switch off'].map((name) => !!screen.getByRole('button', { name }))).toEqual([true, true]);
  const details = screen.getByText(error).closest('details')!;
  expect([details.open, details.querySelector('summary')!.textContent]).toEqual([false, 'Details']);
});

it('says it stopped while it starts again, rather than opening the conversations', async () => {
  const error = 'private messages stopped (exit status: 1): cannot open database';
  fakeBridge((cmd) => (cmd === 'simplex_status' ? { ...base, phase: 'starting', error } : null));
  render(<PrivateBody handle="Ada" />);
  expect(await screen.findByText(RESTARTING)).toBeTruthy();
  expect(screen.getByText(error).closest('details')).toBeTruthy();
  expect(screen.queryByText('Starting private chats')).toBeNull();
});

it('says it is still trying within ten seconds of a start that hangs', async () => {
  vi.useFakeTimers();
  try {
    fakeBridge((cmd) => (cmd === 'simplex_status' ? { ...base, phase: 'starting' } : null));
    render(<PrivateBody handle="Ada" />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    screen.getByText('Starting private chats');
    expect(screen.queryByText(SLOW_START)).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    screen.getByText(SLOW_START);
  } finally {
    vi.useRealTimers();
  }
});

it('switches on with the member’s handle, and shows a refusal in place', async () => {
  const bridge = fakeBridge((cmd) => {
    if (cmd === 'simplex_set_enabled') throw 'private messages aren’t ready yet';
    return null;
  });
  render(<PrivateBody handle="Ada" />);
  fireEvent.click(await screen.findByRole('button', { name: 'Switch on' }));
  await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('private messages aren’t ready yet'));
  expect(bridge.of('simplex_set_enabled')).toEqual([{ enabled: true, name: 'Ada' }]);
});
