import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { RECOUNT_WAIT_MS, RecountRow } from './RecountRow';

describe('counting the members here', () => {
  it.each([
    [async () => ({ count: 3, block: 90 }), 'agrees', '3 members at block 90, the same as the explorer.'],
    [async () => ({ count: 4, block: 91 }), 'differs', '4 members at block 91. The explorer said 3. It may have read an earlier block, so count again in a moment.'],
    [() => Promise.reject(new Error('no answer from Kreivo')), null, "Couldn't count: no answer from Kreivo"],
  ])('%#: compares with the explorer or says why not', async (count, badge, text) => {
    render(<RecountRow community={7} claimed={3} count={count} />);
    expect(screen.getByText("Read the memberships from Kreivo yourself, checked against the chain's own proofs, and compare.")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Count here' }));
    expect(screen.getByText('Following Kusama and Kreivo to read the memberships. The first time takes a minute or two.')).toBeTruthy();
    await screen.findByText(text);
    if (badge) expect(screen.getByText(badge)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Count again' })).toBeTruthy();
  });

  it('gives up when the count never ends', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      render(<RecountRow community={7} claimed={3} count={() => new Promise(() => {})} />);
      fireEvent.click(screen.getByRole('button', { name: 'Count here' }));
      await act(() => vi.advanceTimersByTimeAsync(RECOUNT_WAIT_MS));
      screen.getByText("Couldn't count: Kreivo didn't answer this computer's light client in two minutes");
      screen.getByRole('button', { name: 'Count again' });
    } finally {
      vi.useRealTimers();
    }
  });
});
