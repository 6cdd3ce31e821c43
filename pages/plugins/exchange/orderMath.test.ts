// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Market, Order } from './engine';
import { mergeOrders, priceOf, rateFor, showAmount, tradeOrder, tradeText, orderSize } from './orderMath';

const market: Market = { name: 'ksm_qusd', baseid: 434, quoteid: 434001, lotsize: 100_000_000, ratestep: 1000 };

describe('order maths', () => {
  it.each([
    // amount, lot size in atoms (factor 1e8), whole lots, exact
    ['2.7', 1e8, 2, false], ['1', 1e8, 1, true], ['0.5', 1e8, 0, false], [' 12 ', 1e8, 12, true],
    ['0.3', 1e7, 3, true], ['0.7', 1e7, 7, true], ['2', 1e7, 20, true], ['.1', 1e7, 1, true], ['0.30000001', 1e7, 3, false],
    ['20', 1e9, 2, true], ['25', 1e9, 2, false], ['9.99', 1e9, 0, false],
    ['', 1e8, 0, true], ['-3', 1e8, 0, true], ['abc', 1e8, 0, true], ['1e3', 1e8, 0, true], ['.', 1e8, 0, true],
  ])('%j with a lot of %d atoms holds %i whole lots (exact: %s)', (amount, lotsize, lots, exact) => {
    expect(orderSize(amount, lotsize, 1e8)).toEqual({ lots, exact });
  });

  it.each([
    // price, base factor, quote factor, step, rate
    [5, 1e8, 1e6, 1000, 5_000_000],
    [5.0004, 1e8, 1e6, 1000, 5_000_000], // between steps: the nearest one
    [5.0006, 1e8, 1e6, 1000, 5_001_000],
    [0.0000001, 1e8, 1e6, 1000, 1000], // never below one step
    [2.5, 1e12, 1e6, 1, 250], // other factors
    [1, 1, 1, 1_000_000, 100_000_000],
  ])('price %f with factors %d/%d and step %d gives rate %d', (price, base, quote, step, rate) => {
    expect(rateFor(price, base, quote, step)).toBe(rate);
  });

  it.each([
    [5_001_000, 1e8, 1e6, '5.001'],
    [250, 1e12, 1e6, '2.5'],
    [1, 1e8, 1e6, '0.000001'],
  ])('rate %d with factors %d/%d reads as price %s', (rate, base, quote, price) => {
    expect(priceOf(rate, base, quote)).toBe(price);
  });

  it('shows amounts in conventional units with at most four fraction digits', () => {
    expect(showAmount(1_000_000_000, 1e8)).toBe('10');
    expect(showAmount(123_456_789, 1e8)).toBe('1.2346');
    expect(showAmount(5, 1)).toBe('5');
  });

  it('places whole lots, at least one, at a stepped rate', () => {
    expect(tradeOrder('m:7232', market, false, '2.7', 5, 1e8, 1e6)).toEqual({
      host: 'm:7232', isLimit: true, sell: false, base: 434, quote: 434001, qty: 200_000_000, rate: 5_000_000, tifnow: false, options: {},
    });
    expect(tradeOrder('m:7232', market, true, '0.5', 5, 1e8, 1e6).qty).toBe(100_000_000);
  });
});

describe('the order list', () => {
  const order = (id: string, submitTime: number, status = 2, matches: Order['matches'] = []): Order => ({ id, sell: false, qty: 1, rate: 1, status, submitTime, matches });

  it('keeps one entry per order, the further along, newest 12 first', () => {
    const own = [order('a', 1, 2), order('b', 2, 3, [{ status: 1, isCancel: false }])];
    const read = [order('a', 1, 3, [{ status: 0, isCancel: false }]), order('b', 2, 3, [{ status: 0, isCancel: false }])];
    const merged = mergeOrders(own, read);
    expect(merged.map((o) => [o.id, o.status, o.matches?.[0]?.status])).toEqual([['b', 3, 1], ['a', 3, 0]]);
    const many = Array.from({ length: 20 }, (_, i) => order(`o${i}`, i));
    expect(mergeOrders(many, null).map((o) => o.id)).toEqual(Array.from({ length: 12 }, (_, i) => `o${19 - i}`));
  });

  it('names the first match that is not a cancel', () => {
    expect(tradeText([{ status: 0, isCancel: true }, { status: 5, isCancel: false }])).toBe('Trade settled');
    expect(tradeText([{ status: 0, isCancel: true }])).toBeNull();
    expect(tradeText(null)).toBeNull();
  });
});
