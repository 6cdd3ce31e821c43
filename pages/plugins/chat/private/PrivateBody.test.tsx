// What the view says in each state of the program, and the switch.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { fakeBridge } from '../../../src/test/fakeBridge';
import { PrivateBody, STOPPED_TEXT, STOPPED_TITLE } from './PrivateBody';

const base = { enabled: true, version: '6.4.2', canConnect: true, relayHost: 'smp.ostravine.app', fetchedBytes: null, fetchTotal: null, error: null };

afterEach(() => {
  delete window.__VANTLE_IPC__;
});

it.each([
  [null, 'Switch on private chats'],
  [{ ...base, enabled: false, phase: 'off' }, 'Switch on private chats'],
  [{ ...base, phase: 'fetching', fetchedBytes: 3_400_000, fetchTotal: 12_600_000 }, 'Fetching the messaging program (3 of 13 MB)'],
  [{ ...base, phase: 'fetching' }, 'Fetching the messaging program (0 of 0 MB)'],
  [{ ...base, phase: 'starting' }, 'Starting private chats'],
  [{ ...base, phase: 'error', error: 'private messages stopped (exit status: 1): boom' }, STOPPED_TITLE],
  [{ ...base, phase: 'error' }, STOPPED_TITLE],
])('%j shows %s', async (status, text) => {
  fakeBridge((cmd) => (cmd === 'simplex_status' ? status : null));
  render(<PrivateBody handle="Ada" />);
  expect(await screen.findByText(text)).toBeTruthy();
  expect(!!screen.queryByText('This computer')).toBe(!!status && status.phase !== 'off');
});

it('leads a failure with what to do, and keeps the back end\'s words behind Details', async () => {
  const error = "couldn't reach 127.0.0.1:47801 for private messages: OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number";
  fakeBridge((cmd) => (cmd === 'simplex_status' ? { ...base, phase: 'error', error } : null));
  render(<PrivateBody handle="Ada" />);
  expect(await screen.findByRole('heading', { name: STOPPED_TITLE })).toBeTruthy();
  expect(screen.getByText(STOPPED_TEXT)).toBeTruthy();
  expect(['Try again', 'Switch off'].map((name) => !!screen.getByRole('button', { name }))).toEqual([true, true]);
  const details = screen.getByText(error).closest('details')!;
  expect([details.open, details.querySelector('summary')!.textContent]).toEqual([false, 'Details']);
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
