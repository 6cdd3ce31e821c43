import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeBridge } from '../../test/fakeBridge';
import { LedgerCard } from './LedgerCard';
import type { NodeStatus } from './ledgerText';

const record = (over: Partial<NodeStatus>): NodeStatus => ({
  enabled: false, phase: 'off', version: null, fetchedBytes: null, fetchTotal: null, best: null, highest: null,
  peers: null, diskBytes: 0, onMains: true, error: null, ...over,
});

let bridge: ReturnType<typeof fakeBridge> | undefined;
afterEach(() => bridge?.remove());

describe('the node card', () => {
  it('switches on with the answer shown at once, and shows a refusal under the card', async () => {
    let status = record({});
    bridge = fakeBridge((cmd, args) => {
      if (cmd === 'node_status') return status;
      if (cmd === 'node_set_enabled') {
        if (args.enabled === false) throw 'settings.json: Permission denied';
        status = record({ enabled: true, phase: 'waiting-for-power', onMains: false });
        return status;
      }
    });
    render(<LedgerCard chain="kreivo" title="Help keep Kreivo" off="Kreivo is off." />);
    await screen.findByText('Kreivo is off.');
    fireEvent.click(screen.getByRole('button', { name: 'Switch on' }));
    await screen.findByText('Paused on battery. Resumes when plugged in.');
    screen.getByText('paused');
    expect(bridge.of('node_set_enabled')).toEqual([{ chain: 'kreivo', enabled: true }]);
    expect(bridge.of('node_status').every((a) => a.chain === 'kreivo')).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: 'Switch off' }));
    await screen.findByText('settings.json: Permission denied');
    screen.getByText('Paused on battery. Resumes when plugged in.');
  });

  it('offers to free the folder only while off with a program installed, and keeps the last record when a read fails', async () => {
    let status: NodeStatus | 'fail' = record({ enabled: true, phase: 'synced', version: '1.0', best: 77, diskBytes: 1_450_000_000, peers: 4 });
    bridge = fakeBridge((cmd) => {
      if (cmd === 'node_status') {
        if (status === 'fail') throw 'the back end is busy';
        return status;
      }
      if (cmd === 'node_remove') return record({ version: null, diskBytes: 0 });
    });
    render(<LedgerCard />);
    await screen.findByText('Holding a whole copy, up to page 77.');
    screen.getByText('plugged in');
    expect(screen.queryByRole('button', { name: /Delete the copy/ })).toBeNull();

    status = 'fail';
    const asked = bridge.of('node_status').length;
    // The next poll fails; once it has been answered the card still shows the last record.
    await waitFor(() => expect(bridge!.of('node_status').length).toBeGreaterThan(asked));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    screen.getByText('Holding a whole copy, up to page 77.');

    status = record({ version: '1.0', diskBytes: 1_450_000_000 });
    await screen.findByRole('button', { name: 'Delete the copy and free 1.4 GB' });
    fireEvent.click(screen.getByRole('button', { name: 'Delete the copy and free 1.4 GB' }));
    await screen.findByText('Off. Keep a whole copy here to make tampering harder.');
    expect(bridge.of('node_remove')).toEqual([{ chain: 'ostravine' }]);
    expect(screen.queryByRole('button', { name: /Delete the copy/ })).toBeNull();
  });

  it('offers Try again once starts were given up, and starts it again', async () => {
    const error = 'the node stopped (exit status: 1): Error: database is locked';
    let status = record({ enabled: true, phase: 'error', version: '1.0', error });
    bridge = fakeBridge((cmd) => {
      if (cmd === 'node_status') return status;
      if (cmd === 'node_set_enabled') return (status = record({ enabled: true, phase: 'starting', version: '1.0' }));
    });
    render(<LedgerCard />);
    await screen.findByText('The node program keeps stopping. Try again, and if it stops again, switch it off.');
    expect(screen.getByText(error).closest('details')).toBeTruthy();
    screen.getByRole('button', { name: 'Switch off' });
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText('Starting…');
    expect(bridge.of('node_set_enabled')).toEqual([{ chain: 'ostravine', enabled: true }]);
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
  });

  it('says so when the node answers its status with something unreadable, with no stale facts', async () => {
    const error = "the node answers its status questions with something this app can't read";
    bridge = fakeBridge((cmd) => (cmd === 'node_status' ? record({ enabled: true, phase: 'syncing', version: '1.0', peers: null, error }) : undefined));
    render(<LedgerCard />);
    await screen.findByText("It runs, but its answers about the ledger can't be read. Still asking…");
    expect(screen.queryByText('Connections')).toBeNull();
    expect(screen.queryByText(/Copying the ledger/)).toBeNull();
    expect(screen.getByText(error).closest('details')).toBeTruthy();
  });
});
