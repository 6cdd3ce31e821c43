import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { walletNetworks, type ChainClient } from '../../src/plugin-api';
import { ss58Address } from '../../src/chain/address';
import { SendCard } from './SendCard';
import { SwapCard } from './SwapCard';
import type { Wallet } from './useWallet';

const network = walletNetworks.paseo;
const qusd = network.qusd.assetId;
const account = (n: number) => ss58Address(n.toString(16).padStart(64, '0'), network.ss58);
const call = () => ({ getEstimatedFees: async () => 1_000_000n });

// A chain whose pool quotes a trade that moves the price by about a half, so the risk box shows.
const chain = {
  api: {
    apis: {
      AssetConversionApi: {
        quote_price_exact_tokens_for_tokens: async (_in: unknown, _out: unknown, amount: bigint) => amount / 2_000_000n,
        get_reserves: async () => [10n ** 12n, 10n ** 6n],
      },
    },
    tx: {
      AssetConversion: { swap_exact_tokens_for_tokens: call },
      Assets: { transfer_keep_alive: call },
      Balances: { transfer_keep_alive: call },
    },
    query: { System: { Account: { getValue: async () => ({ providers: 1 }) } } },
  },
} as unknown as ChainClient;

const wallet: Wallet = {
  network,
  chain,
  publicKey: null,
  address: account(1),
  block: { hash: '0x01', number: 1 },
  balances: { native: 10n ** 14n, assets: new Map([[qusd, 10n ** 12n]]), existentialDeposit: 10n ** 9n },
  error: null,
  reload: () => {},
};

const wait = { timeout: 10_000 };
const box = (name: string) => screen.findByRole<HTMLInputElement>('checkbox', { name }, wait);
const type = (label: string | RegExp, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('a box that confirms something is cleared when that thing changes', () => {
  it.each([
    ['another address', [account(3)]],
    ['the address edited and typed back', [account(3), account(2)]],
  ])('sending: "I have checked the address" after %s', async (_what, edits) => {
    render(<SendCard wallet={wallet} onHistory={() => {}} />);
    type('To', account(2));
    type(/^Amount/, '5');
    fireEvent.click(await box('I have checked the address'));
    await screen.findByText(/^About /, undefined, wait);
    const send = screen.getByRole<HTMLButtonElement>('button', { name: 'Send' });
    expect(send.disabled).toBe(false);
    for (const to of edits) type('To', to);
    expect((await box('I have checked the address')).checked).toBe(false);
    await screen.findByText(/^About /, undefined, wait);
    expect(send.disabled).toBe(true);
  });

  it.each([
    ['the amount', () => type(/^You pay/, '2')],
    ['the side paid', () => fireEvent.click(screen.getByRole('button', { name: 'Pay qUSD' }))],
    ['the asset', () => fireEvent.click(screen.getByRole('button', { name: 'OVT' }))],
  ])('swapping: "I understand, swap anyway" after a change of %s', async (_what, change) => {
    render(<SwapCard wallet={wallet} onHistory={() => {}} />);
    type(/^You pay/, '1');
    fireEvent.click(await box('I understand, swap anyway'));
    await screen.findByRole('button', { name: 'Swap PAS for qUSD' }, wait);
    change();
    expect((await box('I understand, swap anyway')).checked).toBe(false);
    await screen.findByRole('button', { name: 'Tick the box above to swap' }, wait);
  });
});
