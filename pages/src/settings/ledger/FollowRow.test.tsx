import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeBridge } from '../../test/fakeBridge';
import { FollowRow } from './FollowRow';

let bridge: ReturnType<typeof fakeBridge> | undefined;
afterEach(() => {
  cleanup();
  bridge?.remove();
});

describe('following a public network', () => {
  it('starts on request and counts only its own network’s finalized heads', async () => {
    bridge = fakeBridge(() => null);
    render(<FollowRow title="Kreivo" what="Who is a member." net="kreivo" />);
    screen.getByText("Who is a member. Follow it on this computer, taking no server's word for it.");
    screen.getByText('not started');
    fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    await screen.findByText('Who is a member. Catching up with Kusama, which takes a minute the first time.');
    const sent = await waitFor(() => bridge!.of('hub_send')[0] ?? Promise.reject(new Error('nothing sent yet')));
    const request = JSON.parse(String(sent.msg));
    expect(sent.net).toBe('kreivo');
    expect(request.method).toBe('chain_subscribeFinalizedHeads');

    const head = (net: string, subscription: string, number: string) =>
      bridge!.emit('hub', { net, msg: JSON.stringify({ jsonrpc: '2.0', method: 'chain_finalizedHead', params: { subscription, result: { number } } }) });
    bridge.emit('hub', { net: 'kreivo', msg: JSON.stringify({ jsonrpc: '2.0', id: request.id, result: 'sub-1' }) });
    head('kusama', 'sub-1', '0x99');
    head('kreivo', 'sub-2', '0x98');
    head('kreivo', 'sub-1', '0x2a');
    await screen.findByText('Who is a member. Checked here to block 42.');
    screen.getByText('up to date');
  });

  it('says why it cannot follow', async () => {
    bridge = fakeBridge((cmd) => {
      if (cmd === 'hub_start') throw 'no network called kreivo';
    });
    render(<FollowRow title="Kreivo" what="Who is a member." net="kreivo" />);
    fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    await screen.findByText("Can't follow it: no network called kreivo");
    screen.getByText('stopped');
    screen.getByRole('button', { name: 'Start' });
  });
});
