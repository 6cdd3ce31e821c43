// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { feeGoesToAsset, impactLevel, impactText, makeQuote, maxAmount, quoteFailure, swapButton, type ButtonState } from './quote';

const reserves = { native: 1_000n * 10n ** 10n, asset: 5_000n * 10n ** 6n }; // 1 PAS = 5 qUSD
const decimals = { native: 10, asset: 6 };

describe('a swap quote', () => {
  it('measures the price move against the pool after its fee, and keeps 1% leeway', () => {
    // 1 PAS in: expected 5 × 0.997 = 4.985 qUSD; the pool says 4.9351.
    const q = makeQuote('native', 10n ** 10n, 4_935_150n, reserves, decimals);
    expect(q.minOut).toBe(4_885_798n);
    expect(q.impact).toBeCloseTo(0.01, 6);
    expect(q.pool.price).toBe(5);
    expect(makeQuote('qusd', 5_000_000n, 9_970_000_000n, reserves, decimals).impact).toBe(0);
    expect(makeQuote('native', 1n, 0n, { native: 0n, asset: 0n }, decimals).impact).toBe(0);
  });

  it.each([
    [0.0199, 'small', '2.0%'],
    [0.02, 'warn', '2.0%'],
    [0.0999, 'warn', '10.0%'],
    [0.1, 'danger', '10.0%'],
    [0.004, 'small', '0.40%'],
  ])('an impact of %f is %s and reads %s', (impact, level, text) => {
    expect(impactLevel(impact)).toBe(level);
    expect(impactText(impact)).toBe(text);
  });

  it.each([
    ['unknown fee', null, 10n, 0n, true, false],
    ['plenty of native', 10n, 100n, 50n, true, false],
    ['native below twice the fee plus the amount', 10n, 69n, 50n, true, true],
    ['paying in the asset, native below twice the fee', 10n, 19n, 50n, false, true],
    ['paying in the asset, native covers the fee', 10n, 20n, 50n, false, false],
  ])('fee in the asset: %s', (_, fee, native, amount, payingNative, moved) => {
    expect(feeGoesToAsset(fee, native, amount, payingNative)).toBe(moved);
  });

  it.each([
    [100n, 10n, true, 70n],
    [30n, 10n, true, null], // never zero
    [20n, 10n, true, null], // never negative
    [100n, null, true, 100n], // before the fee is known
    [100n, 10n, false, 100n],
    [0n, null, false, null],
  ])('max of %s with fee %s (native %s) is %s', (balance, fee, native, max) => {
    expect(maxAmount(balance, fee, native)).toBe(max);
  });
});

describe('the swap button', () => {
  const quote = makeQuote('native', 10n ** 10n, 4_935_150n, reserves, decimals);
  const ready: ButtonState = { signable: true, amount: 10n ** 10n, balance: 5n * 10n ** 10n, quoting: false, quote, ticked: false, inFlight: false, fromSymbol: 'PAS', toSymbol: 'qUSD' };
  it.each([
    ['ready', {}, 'Swap PAS for qUSD', true],
    ['in flight', { inFlight: true }, 'Swapping', false],
    ['on a chain that cannot sign', { signable: false, amount: null }, 'Real KSM swaps are not on yet: try test money', false],
    ['without an amount', { amount: null }, 'Enter an amount', false],
    ['above the balance', { amount: 6n * 10n ** 10n }, 'Not enough PAS', false],
    ['while quoting', { quoting: true }, 'Getting a price', false],
    ['without a quote', { quote: null }, 'No price for that amount', false],
    ['at impact 0.1 unticked', { quote: { ...quote, impact: 0.1 } }, 'Tick the box above to swap', false],
    ['at impact 0.1 ticked', { quote: { ...quote, impact: 0.1 }, ticked: true }, 'Swap PAS for qUSD', true],
    ['at impact 0.0999', { quote: { ...quote, impact: 0.0999 } }, 'Swap PAS for qUSD', true],
  ])('%s', (_, change, text, enabled) => {
    expect(swapButton({ ...ready, ...change })).toEqual({ text, enabled });
  });
});

describe('a price question that fails', () => {
  it.each([
    ['a runtime without the pool’s price call', 'Runtime entry RuntimeCall(AssetConversionApi_quote_price_exact_tokens_for_tokens) not found', "This network's pool can't be asked for a price here yet."],
    ['any other failure', 'ChainHead disjointed', "Couldn't get a price from the pool just now. Try again in a moment."],
  ])('%s leads with the product’s words and keeps the raw text for Details', (_name, raw, text) => {
    expect(quoteFailure(new Error(raw))).toEqual({ text, detail: raw });
  });
});
