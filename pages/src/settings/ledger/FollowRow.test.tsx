import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChainClient } from '../../chain';
import { fakeBridge } from '../../test/fakeBridge';
import { followFinalized } from './followChain';
import { FOLLOW_WAIT_MS, FollowRow, NO_BLOCK, type FollowSource } from './FollowRow';

let bridge: ReturnType<typeof fakeBridge> | undefined;
afterEach(() => {
  cleanup();
  bridge?.remove();
});

/** A chain client whose finalized blocks the test hands out. */
function fakeChain() {
  const watchers = new Set<(block: { number: number }) => void>();
  const opened: string[] = [];
  const chain = { client: { finalizedBlock$: { subscribe: ({ next }: { next: (b: { number: number }) => void }) => (watchers.add(next), { unsubscribe: () => watchers.delete(next) }) } } } as unknown as ChainClient;
  const follow: FollowSource = (net, onBlock, onError) => followFinalized(net, onBlock, onError, async (n) => (opened.push(n), chain));
  return { follow, opened, watchers, finalized: (number: number) => watchers.forEach((w) => w({ number })) };
}

describe('following a public network', () => {
  it("starts on request, follows the network's finalized blocks and stops when the row goes", async () => {
    const chain = fakeChain();
    const { unmount } = render(<FollowRow title="Kreivo" what="Who is a member." net="kreivo" follow={chain.follow} />);
    screen.getByText("Who is a member. Follow it on this computer, taking no server's word for it.");
    screen.getByText('not started');
    fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    await screen.findByText('Who is a member. Catching up with Kusama, which takes a minute the first time.');
    await expect.poll(() => chain.watchers.size).toBe(1);
    expect(chain.opened).toEqual(['kreivo']);
    chain.finalized(41);
    chain.finalized(42);
    await screen.findByText('Who is a member. Checked here to block 42.');
    screen.getByText('up to date');
    unmount();
    expect(chain.watchers.size).toBe(0);
  });

  it('says why it cannot follow when the light client would not start the network', async () => {
    bridge = fakeBridge((cmd) => {
      if (cmd === 'hub_start') throw 'no network called kreivo';
    });
    render(<FollowRow title="Kreivo" what="Who is a member." net="kreivo" />);
    fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    await screen.findByText("Can't follow it: Couldn't reach Kreivo through this computer's light client.");
    screen.getByText('stopped');
    screen.getByRole('button', { name: 'Start' });
  });

  it('gives up in place when no block comes within its limit, and Start tries again', async () => {
    // A network reached at once that sends nothing.
    const watchers = new Set<(block: number) => void>();
    const follow: FollowSource = async (_net, onBlock) => (watchers.add(onBlock), () => watchers.delete(onBlock));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      render(<FollowRow title="Kreivo" what="Who is a member." net="kreivo" follow={follow} />);
      fireEvent.click(screen.getByRole('button', { name: 'Start' }));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(watchers.size).toBe(1);
      await act(() => vi.advanceTimersByTimeAsync(FOLLOW_WAIT_MS));
      screen.getByText(`Can't follow it: ${NO_BLOCK}`);
      expect(watchers.size).toBe(0);
      fireEvent.click(screen.getByRole('button', { name: 'Start' }));
      await act(() => vi.advanceTimersByTimeAsync(0));
      await act(async () => watchers.forEach((w) => w(7)));
      screen.getByText('Who is a member. Checked here to block 7.');
    } finally {
      vi.useRealTimers();
    }
  });
});
