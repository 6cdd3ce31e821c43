import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { RuntimeInfo } from '../../src/plugin-api';
import { assetHubInfo, assetHubRuntime } from '../../src/test/assetHubRuntime';
import { SLOW_NOTICE_MS } from '../../src/kit/wait';

let info: RuntimeInfo;
let body: Uint8Array[];
beforeAll(() => {
  info = assetHubInfo({ hash: '0xaa', number: 41 });
  const call = assetHubRuntime().encodeCall({ type: 'System', value: { type: 'remark', value: { remark: new TextEncoder().encode('rent') } } });
  // One bare call the chain made itself, and bytes that are no call at all.
  body = [new Uint8Array([(call.length + 1) << 2, 0x04, ...call]), new Uint8Array([0x08, 0xff, 0x00])];
});

const block = { hash: `0x${'bb'.repeat(32)}`, number: 42, parent: '0xaa' };
const fakeChain = {
  client: {
    finalizedBlock$: { subscribe: ({ next }: { next: (b: typeof block) => void }) => (queueMicrotask(() => next(block)), { unsubscribe() {} }) },
    getBlockBody: async () => body,
    getFinalizedBlock: async () => block,
  },
  api: {
    query: {
      System: {
        Events: { getValue: async () => [{ phase: { type: 'Finalization' }, event: { type: 'Balances', value: { type: 'Deposit', value: { amount: 5n } } } }] },
        Account: { getValue: async () => ({ nonce: 3, providers: 0, data: { free: 1_500_000_000_000n, reserved: 0n, misc_frozen: 2n * 10n ** 12n, fee_frozen: 0n } }) },
      },
    },
  },
};
vi.mock('../../src/plugin-api', async (original) => ({
  ...(await original<typeof import('../../src/plugin-api')>()),
  chainClient: async () => fakeChain,
  chainProperties: async () => ({ tokenSymbol: 'ROC', tokenDecimals: 12, ss58Format: 2 }),
  runtimeInfo: () => describeChain(),
}));

// How the chain describes itself; a test may make it never answer.
let describeChain: () => Promise<RuntimeInfo> = async () => info;

const { ChainsTab } = await import('./ChainsTab');
const { CONSOLE_WAIT_MS, READ_SLOW, READ_STUCK, READ_WAIT_MS } = await import('./useConsoleChain');

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  describeChain = async () => info;
});

describe('the chains console', () => {
  it('describes the chain and decodes each final block call by call', async () => {
    render(<ChainsTab net="paseo" />);
    await screen.findByText('statemine 900');
    expect(screen.getByText('checked on this computer')).toBeTruthy();
    await screen.findByText('2 calls, 0 signed by people · 1 events');
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    expect(screen.getByText('0. System.remark')).toBeTruthy();
    expect(screen.getByText("the chain's own")).toBeTruthy();
    expect(screen.getByText(/^Call 1: couldn't read it \(/)).toBeTruthy();
    expect(screen.getByText('finalization: Balances.Deposit')).toBeTruthy();
  });

  it('looks up an account, and refuses what is no address', async () => {
    render(<ChainsTab net="paseo" />);
    const field = await screen.findByLabelText('Address');
    fireEvent.change(field, { target: { value: 'nobody' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText("That isn't an address on any Polkadot-family chain.");
    fireEvent.change(field, { target: { value: '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY' } });
    fireEvent.click(screen.getByRole('button', { name: 'Look up' }));
    await screen.findByText('On Asset Hub, test network, at the latest final block.');
    const facts = screen.getByText('free').parentElement!.textContent;
    expect(facts).toContain('HNZata7iMYWmk5RvZRTiAsSDhV8366zq2YGb3tLH5Upf74F');
    expect(facts).toContain('free1.5 ROC');
    expect(facts).toContain('frozen2 ROC');
    expect(facts).toContain('calls made3');
    expect(facts).toContain('openno, it holds nothing');
  });

  it('says while an account read is slow that it is still trying, and fails in place at its limit', async () => {
    const account = fakeChain.api.query.System.Account;
    const answered = account.getValue;
    account.getValue = () => new Promise(() => {});
    try {
      render(<ChainsTab net="paseo" />);
      const field = await screen.findByLabelText('Address');
      // The address tools load on the first look-up; one that is refused loads them.
      fireEvent.change(field, { target: { value: 'nobody' } });
      fireEvent.click(screen.getByRole('button', { name: 'Look up' }));
      await screen.findByText("That isn't an address on any Polkadot-family chain.");
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      fireEvent.change(field, { target: { value: '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY' } });
      fireEvent.click(screen.getByRole('button', { name: 'Look up' }));
      await act(() => vi.advanceTimersByTimeAsync(0));
      screen.getByText('Reading the account');
      await act(() => vi.advanceTimersByTimeAsync(SLOW_NOTICE_MS));
      screen.getByText(READ_SLOW);
      await act(() => vi.advanceTimersByTimeAsync(READ_WAIT_MS - SLOW_NOTICE_MS));
      screen.getByText(READ_STUCK);
      expect(screen.queryByText(READ_SLOW)).toBeNull();
    } finally {
      account.getValue = answered;
    }
  });

  it('gives up in place when the chain never describes itself, and Try again asks again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let asked = 0;
    describeChain = () => {
      asked += 1;
      return new Promise(() => {});
    };
    render(<ChainsTab net="kreivo" />);
    screen.getByText('Reading what the chain says about itself…');
    await act(() => vi.advanceTimersByTimeAsync(SLOW_NOTICE_MS));
    screen.getByText("This computer's light client is still catching up with Kreivo. Still trying, for up to a minute…");
    await act(() => vi.advanceTimersByTimeAsync(CONSOLE_WAIT_MS - SLOW_NOTICE_MS));
    screen.getByText("Kreivo hasn't answered this computer's light client in a minute, so it can't be read right now.");
    expect(screen.queryByText(/catching up with the chain|Still trying/)).toBeNull();
    expect(asked).toBe(1);
    describeChain = async () => info;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    screen.getByText('statemine 900');
  });
});
