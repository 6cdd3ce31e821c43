// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import { assetHubRuntime, type Runtime } from '../test/assetHubRuntime';
import { toHex } from './hex';
import { readCall, type ReadingContext } from './readCall';
import { dispatchErrorText } from './dispatchErrors';

let runtime: Runtime;
beforeAll(() => {
  runtime = assetHubRuntime();
});

// Addresses come back from the runtime's codec in its own format (prefix 2).
const bob = '5FHneW46xGXgs5mUiveU4sbTyGBzmstUspZC92UhjJM694ty';
const bobHere = 'FoQJpPyadYccjavVdTWxpxU7rUEaYhfLCPwXgkfD6Zat9QP';
const bobShort = 'FoQJpPya…at9QP'.replace('at9QP', 'Zat9QP');

const assets = new Map<bigint, { symbol: string; decimals: number } | null | 'unreadable'>([
  [1984n, { symbol: 'USDt', decimals: 6 }],
  [7n, null],
  [9n, 'unreadable'],
]);

const ctx: ReadingContext = {
  symbol: 'ROC',
  decimals: 12,
  assetInfo: async (id) => {
    const info = assets.get(id);
    if (info === 'unreadable') throw new Error('no answer');
    return info ?? null;
  },
};

const call = (pallet: string, name: string, value: unknown = {}) => ({ type: pallet, value: { type: name, value } });
const id = (address: string) => ({ type: 'Id', value: address });
const remark = (text: string) => call('System', 'remark', { remark: new TextEncoder().encode(text) });
const transfer = (amount: bigint) => call('Balances', 'transfer_keep_alive', { dest: id(bob), value: amount });
const batch = (calls: unknown[], kind = 'batch') => call('Utility', kind, { calls });

/** Encodes with the real runtime, decodes as the client would, then reads. */
async function read(built: unknown) {
  const bytes = runtime.encodeCall(built);
  const reading = await readCall(runtime.decodeCall(bytes), toHex(bytes, true), ctx);
  expect(reading.callData).toBe(toHex(bytes, true));
  return reading;
}

const lines = (reading: Awaited<ReturnType<typeof read>>) => reading.lines.map((l) => [l.text, l.risk]);

describe('reading a call to the member', () => {
  it.each([
    ['a transfer', transfer(1_500_000_000_000n), [[`Send 1.5 ROC to ${bobShort}`, 'low']], 'low'],
    ['a tiny transfer', transfer(1n), [[`Send 0.000001 ROC to ${bobShort}`, 'low']], 'low'],
    [
      'everything, closing the account',
      call('Balances', 'transfer_all', { dest: id(bob), keep_alive: false }),
      [[`Send everything this account holds to ${bobShort}, and close the account`, 'danger']],
      'danger',
    ],
    [
      'everything, keeping the account',
      call('Balances', 'transfer_all', { dest: id(bob), keep_alive: true }),
      [[`Send everything this account holds to ${bobShort}`, 'danger']],
      'danger',
    ],
    [
      'an asset with metadata',
      call('Assets', 'transfer_keep_alive', { id: 1984, target: id(bob), amount: 2_500_000n }),
      [[`Send 2.5 USDt to ${bobShort}`, 'low']],
      'low',
    ],
    [
      'an asset without metadata',
      call('Assets', 'transfer', { id: 7, target: id(bob), amount: 2_500_000n }),
      [[`Send 2500000 asset 7 to ${bobShort}`, 'low']],
      'low',
    ],
    [
      'an asset whose metadata cannot be read',
      call('Assets', 'transfer', { id: 9, target: id(bob), amount: 2_500_000n }),
      [[`Send 2500000 of asset 9 to ${bobShort}`, 'low']],
      'low',
    ],
    ['a note', remark('hello, chain'), [['Write a note on the chain: "hello, chain"', 'low']], 'low'],
    ['a long note', remark('x'.repeat(200)), [[`Write a note on the chain: "${'x'.repeat(140)}"`, 'low']], 'low'],
    [
      'a batch, all or none',
      batch([transfer(2_000_000_000_000n), remark('rent')], 'batch_all'),
      [
        ['2 calls in one go, all or none:', 'low'],
        [`Send 2 ROC to ${bobShort}`, 'low'],
        ['Write a note on the chain: "rent"', 'low'],
      ],
      'low',
    ],
    [
      'batches four deep',
      batch([batch([batch([batch([remark('deep')])])])]),
      [
        ['1 calls in one go:', 'low'],
        ['1 calls in one go:', 'low'],
        ['1 calls in one go:', 'low'],
        ["Utility.batch: the app can't put this one in plain words. Read the details before you sign.", 'check'],
      ],
      'check',
    ],
    [
      'a call on behalf of another account',
      call('Proxy', 'proxy', { real: bob, force_proxy_type: undefined, call: transfer(1n) }),
      [["Proxy.proxy: this can move everything the account holds, act on someone else's behalf, or change the chain itself. Read the details before you sign.", 'danger']],
      'danger',
    ],
    [
      'a call dispatched as another origin',
      call('Utility', 'dispatch_as', { as_origin: { type: 'system', value: { type: 'Root' } }, call: remark('as root') }),
      [["Utility.dispatch_as: this can move everything the account holds, act on someone else's behalf, or change the chain itself. Read the details before you sign.", 'danger']],
      'danger',
    ],
    [
      'a dangerous call inside a batch',
      batch([remark('first'), call('System', 'set_heap_pages', { pages: 8n })]),
      [
        ['2 calls in one go:', 'low'],
        ['Write a note on the chain: "first"', 'low'],
        ["System.set_heap_pages: this can move everything the account holds, act on someone else's behalf, or change the chain itself. Read the details before you sign.", 'danger'],
      ],
      'danger',
    ],
    [
      'a call the app has no words for',
      call('Assets', 'touch', { id: 7 }),
      [["Assets.touch: the app can't put this one in plain words. Read the details before you sign.", 'check']],
      'check',
    ],
  ])('%s', async (_, built, expected, risk) => {
    const reading = await read(built);
    expect(lines(reading)).toEqual(expected);
    expect(reading.risk).toBe(risk);
  });

  it('shows the arguments as JSON with big numbers and bytes as text', async () => {
    const reading = await read(call('Assets', 'transfer', { id: 7, target: id(bob), amount: 123_456_789_012_345_678_901n }));
    expect(reading.name).toBe('Assets.transfer');
    expect(JSON.parse(reading.raw)).toEqual({ id: 7, target: { type: 'Id', value: bobHere }, amount: '123456789012345678901' });
    expect(JSON.parse((await read(remark('hi'))).raw)).toEqual({ remark: 'hi' });
  });

  // The test runtime has no pool, so swaps are read from the shape the client decodes them to.
  it.each([
    [
      'native for an asset',
      'swap_exact_tokens_for_tokens',
      { amount_in: 1_000_000_000_000n, amount_out_min: 2_500_000n },
      [{ parents: 1, interior: { type: 'Here' } }, { parents: 0, interior: { type: 'X2', value: [{ type: 'PalletInstance', value: 50 }, { type: 'GeneralIndex', value: 1984n }] } }],
      `Trade 1 ROC through the pool for at least 2.5 USDt, paid to ${bobShort}`,
    ],
    [
      'an asset for native, exact out',
      'swap_tokens_for_exact_tokens',
      { amount_in_max: 3_000_000n, amount_out: 500_000_000_000n },
      [{ parents: 0, interior: { type: 'X2', value: [{ type: 'PalletInstance', value: 50 }, { type: 'GeneralIndex', value: 1984n }] } }, { parents: 1, interior: { type: 'Here' } }],
      `Trade at most 3 USDt through the pool for 0.5 ROC, paid to ${bobShort}`,
    ],
    [
      'something from another chain',
      'swap_exact_tokens_for_tokens',
      { amount_in: 5n, amount_out_min: 1n },
      [{ parents: 2, interior: { type: 'X1', value: { type: 'GlobalConsensus', value: { type: 'Ethereum' } } } }, { parents: 1, interior: { type: 'Here' } }],
      `Trade 5 of {"parents":2,"interior":{"type":"X1","value":{"type":"GlobalConsensus","value":{"type":"Ethereum"}}}} through the pool for at least 0.000001 ROC, paid to ${bobShort}`,
    ],
  ])('a swap: %s', async (_, name, amounts, path, text) => {
    const reading = await readCall(call('AssetConversion', name, { path, ...amounts, send_to: bobHere, keep_alive: true }), '0x', ctx);
    expect(lines(reading)).toEqual([[text, 'low']]);
  });
});

describe('dispatch errors in plain words', () => {
  const module = (pallet: string, error: string) => ({ type: 'Module', value: { type: pallet, value: { type: error, value: undefined } } });
  it.each([
    [module('Balances', 'InsufficientBalance'), 'This account does not hold enough for this and its fee.'],
    [{ type: 'Token', value: { type: 'FundsUnavailable' } }, 'This account does not hold enough for this and its fee.'],
    [module('Assets', 'BalanceLow'), 'This account does not hold enough for this and its fee.'],
    [module('AssetConversion', 'ProvidedMinimumNotSufficientForSwap'), 'The price moved more than 1% before the block. Nothing was swapped. Ask for a new quote.'],
    [module('AssetConversion', 'AmountOutTooHigh'), 'The pool does not hold enough for this swap.'],
    [{ type: 'Token', value: { type: 'NotExpendable' } }, 'That would spend the minimum this account must keep open. Try a little less.'],
    [{ type: 'Token', value: { type: 'BelowMinimum' } }, 'That is less than the smallest amount an empty account can receive here. Send a little more.'],
    [module('Balances', 'ExistentialDeposit'), 'That is less than the smallest amount an empty account can receive here. Send a little more.'],
    [{ type: 'Token', value: { type: 'CannotCreate' } }, "That account holds none of the network's own token, so it can't receive this asset yet. Send it a little of that first."],
    [{ type: 'BadOrigin' }, "This account isn't allowed to make that call."],
    [module('Assets', 'NoPermission'), "This account isn't allowed to make that call."],
    [module('System', 'CallFiltered'), "This chain doesn't let ordinary accounts make that call."],
    [module('Proxy', 'NotProxy'), 'The chain refused it (Proxy.NotProxy).'],
    [{ type: 'Arithmetic', value: { type: 'Overflow' } }, '{"type":"Arithmetic","value":{"type":"Overflow"}}'],
  ])('%j', (error, text) => {
    expect(dispatchErrorText(error)).toBe(text);
  });
});
