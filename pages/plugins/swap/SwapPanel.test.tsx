import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SLOW_NOTICE_MS, walletNetworks } from '../../src/plugin-api';
import { fakeBridge } from '../../src/test/fakeBridge';
import SwapPanel, { CATCH_UP_LIMIT_MS } from './SwapPanel';

// A wallet whose chain never brings a final block: the light client has no peers.
const failure = vi.hoisted(() => ({ error: null as string | null, errorDetail: null as string | null, block: null as { hash: string; number: number } | null }));
vi.mock('./useWallet', () => ({
  useAccountKey: () => 'ab'.repeat(32),
  useWallet: () => ({
    network: walletNetworks.paseo,
    chain: null,
    publicKey: 'ab'.repeat(32),
    address: null,
    balances: null,
    ...failure,
    reload() {},
  }),
}));

afterEach(() => {
  failure.error = null;
  failure.block = null;
  failure.errorDetail = null;
  vi.useRealTimers();
  delete window.__VANTLE_IPC__;
});

describe('catching up with the chain', () => {
  it('says what it waits for, then gives up in place with Try again', async () => {
    vi.useFakeTimers();
    fakeBridge(() => null);
    render(<SwapPanel />);
    screen.getByText('Catching up with the chain');
    await act(() => vi.advanceTimersByTimeAsync(SLOW_NOTICE_MS));
    screen.getByText("This computer's light client is still catching up with Asset Hub, test network. Still trying, for up to a minute…");
    await act(() => vi.advanceTimersByTimeAsync(CATCH_UP_LIMIT_MS - SLOW_NOTICE_MS - 1000));
    screen.getByText('Catching up with the chain');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    screen.getByText("Asset Hub, test network hasn't sent this computer a final block in a minute, so its light client can't reach the network right now.");
    expect(screen.queryByText(/Catching up with the chain|Still trying/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    screen.getByText('Catching up with the chain');
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
  });
});

describe('an account the chain never answers for', () => {
  it('says within seconds that it is still trying, then fails in place with Try again', async () => {
    vi.useFakeTimers();
    failure.block = { hash: '0xbb', number: 42 };
    fakeBridge(() => null);
    render(<SwapPanel />);
    screen.getByText('Reading your account');
    await act(() => vi.advanceTimersByTimeAsync(SLOW_NOTICE_MS));
    screen.getByText('Asset Hub, test network is slow to answer for your account. Still trying, for up to a minute…');
    await act(() => vi.advanceTimersByTimeAsync(CATCH_UP_LIMIT_MS - SLOW_NOTICE_MS));
    screen.getByText("Asset Hub, test network didn't answer for your account in a minute, so its balances can't be shown right now.");
    expect(screen.queryByText(/Reading your account|Still trying/)).toBeNull();
    screen.getByRole('button', { name: 'Try again' });
  });
});

describe('a chain that fails', () => {
  it('leads with plain words and keeps the chain’s own text behind Details', () => {
    failure.error = "Couldn't follow this network's chain on this computer.";
    failure.errorDetail = 'ChainHead follow subscription: RuntimeCall failed';
    fakeBridge(() => null);
    render(<SwapPanel />);
    const notice = screen.getByRole('alert');
    expect(notice.textContent).toBe("Couldn't follow this network's chain on this computer.");
    expect(screen.getByText('Details').closest('details')!.open).toBe(false);
    expect(screen.queryByText('Catching up with the chain')).toBeNull();
  });
});
