// What the view says in each state of the program, and the switch.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { fakeBridge } from '../../../src/test/fakeBridge';
import { PrivateBody } from './PrivateBody';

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
  [{ ...base, phase: 'error', error: 'private messages stopped (exit status: 1): boom' }, 'private messages stopped (exit status: 1): boom'],
  [{ ...base, phase: 'error' }, 'Private chats stopped.'],
])('%j shows %s', async (status, text) => {
  fakeBridge((cmd) => (cmd === 'simplex_status' ? status : null));
  render(<PrivateBody handle="Ada" />);
  expect(await screen.findByText(text)).toBeTruthy();
  expect(!!screen.queryByText('This computer')).toBe(!!status && status.phase !== 'off');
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
