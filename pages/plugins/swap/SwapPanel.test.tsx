import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { walletNetworks } from '../../src/plugin-api';
import { fakeBridge } from '../../src/test/fakeBridge';
import SwapPanel, { CATCH_UP_LIMIT_MS } from './SwapPanel';

// A wallet whose chain never brings a final block: the light client has no peers.
vi.mock('./useWallet', () => ({
  useAccountKey: () => 'ab'.repeat(32),
  useWallet: () => ({
    network: walletNetworks.paseo,
    chain: null,
    publicKey: 'ab'.repeat(32),
    address: null,
    block: null,
    balances: null,
    error: null,
    errorDetail: null,
    reload() {},
  }),
}));

afterEach(() => {
  vi.useRealTimers();
  delete window.__VANTLE_IPC__;
});

describe('catching up with the chain', () => {
  it('says what it waits for, then gives up in place with Try again', async () => {
    vi.useFakeTimers();
    fakeBridge(() => null);
    render(<SwapPanel />);
    screen.getByText('Catching up with the chain');
    await act(() => vi.advanceTimersByTimeAsync(CATCH_UP_LIMIT_MS - 1000));
    screen.getByText('Catching up with the chain');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    screen.getByText("Asset Hub, test network hasn't sent this computer a final block in a minute, so its light client can't reach the network right now.");
    expect(screen.queryByText('Catching up with the chain')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    screen.getByText('Catching up with the chain');
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
  });
});
