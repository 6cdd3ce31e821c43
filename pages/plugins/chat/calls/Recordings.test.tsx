// The member's call recordings against the fake recordings service.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useChatFakes } from '../testChat';
import { Recordings } from './Recordings';

const fakes = useChatFakes();

describe('call recordings', () => {
  it('lists them, takes a copy, and withdraws one after asking', async () => {
    const opened = vi.fn();
    vi.stubGlobal('open', opened);
    const session = await fakes.signedIn('Ada');
    render(<Recordings session={session} />);
    expect(screen.getByText('Loading…')).toBeTruthy();
    const first = (await screen.findByText('Call with Grace')).closest('li')!;
    expect(first.textContent).toContain('12 lines, with Grace');
    expect(screen.getByText('Garden project').closest('li')!.textContent).toContain('1 line, with Grace, Lin');

    fireEvent.click(screen.getByText('Take a copy of all of them'));
    expect(await screen.findByText('Your copy is downloading. The link works once, for ten minutes.')).toBeTruthy();
    expect(opened).toHaveBeenCalledWith(expect.stringMatching(/^http:\/\/127\.0\.0\.1:\d+\/calls\/copy\//), '_blank', 'noopener');

    fireEvent.click(within(first).getByText('Withdraw'));
    expect(await screen.findByText('Delete your voice and your words from this call?')).toBeTruthy();
    fireEvent.click(screen.getByText('Delete them'));
    expect(await screen.findByText('Done. Your voice and words are gone from that call.')).toBeTruthy();
    await screen.findByText(/withdrawn/);
    expect(screen.getByText('Call with Grace').closest('li')!.textContent).toContain('withdrawn');
    expect(screen.queryByText('Take a copy of all of them')).toBeNull();
  });

  it('says what failed, with the door\'s status when it gives no words', async () => {
    const session = await fakes.signedIn('Ada');
    await fakes.door('script', { path: '/api/sarnic/app/pair/calls', status: 502, body: {} });
    render(<Recordings session={session} />);
    expect(await screen.findByText('The door said 502.')).toBeTruthy();
  });
});
