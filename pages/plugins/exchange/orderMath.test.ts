// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Market, Order } from './engine';
import { mergeOrders, planOrder, priceOf, rateFor, readTyped, showAmount, tradeText, orderSize, type MarketUnits } from './orderMath';

const testMarket: Market = { name: 'ksm_qusd', baseid: 434, quoteid: 434001, lotsize: 100_000_000, ratestep: 1000 };

describe('order maths', () => {
  it.each([
    // amount, lot size in atoms (factor 1e8), whole lots, exact
    ['2.7', 1e8, 2, false], ['1', 1e8, 1, true], ['0.5', 1e8, 0, false], [' 12 ', 1e8, 12, true],
    ['0.3', 1e7, 3, true], ['0.7', 1e7, 7, true], ['2', 1e7, 20, true], ['.1', 1e7, 1, true], ['0.30000001', 1e7, 3, false],
    ['20', 1e9, 2, true], ['25', 1e9, 2, false], ['9.99', 1e9, 0, false],
    ['', 1e8, 0, true], ['-3', 1e8, 0, true], ['abc', 1e8, 0, true], ['1e3', 1e8, 0, true], ['.', 1e8, 0, true],
    ['0x10', 1e8, 0, true], ['+1', 1e8, 0, true], ['1,5', 1e7, 15, true],
  ])('%j with a lot of %d atoms holds %i whole lots (exact: %s)', (amount, lotsize, lots, exact) => {
    expect(orderSize(amount, lotsize, 1e8)).toEqual({ lots, exact });
  });

  it.each([
    // price, base factor, quote factor, step, rate
    ['5', 1e8, 1e6, 1000, 5_000_000],
    ['5.0004', 1e8, 1e6, 1000, 5_000_000], // between steps: the nearest one
    ['5.0006', 1e8, 1e6, 1000, 5_001_000],
    ['5.0005', 1e8, 1e6, 1000, 5_001_000], // half way goes up
    ['0.0000001', 1e8, 1e6, 1000, 1000], // never below one step
    ['2.5', 1e12, 1e6, 1, 250], // other factors
    ['1', 1, 1, 1_000_000, 100_000_000],
  ])('price %s with factors %d/%d and step %d gives rate %d', (price, base, quote, step, rate) => {
    expect(rateFor(price, base, quote, step)).toBe(rate);
  });

  it.each([
    [5_001_000, 1e8, 1e6, '5.001'],
    [250, 1e12, 1e6, '2.5'],
    [1, 1e8, 1e6, '0.000001'],
  ])('rate %d with factors %d/%d reads as price %s', (rate, base, quote, price) => {
    expect(priceOf(rate, base, quote)).toBe(price);
  });

  it('shows amounts with four fraction digits, or as many as the lot needs', () => {
    expect(showAmount(1_000_000_000, 1e8)).toBe('10');
    expect(showAmount(123_456_789, 1e8)).toBe('1.2346');
    expect(showAmount(5, 1)).toBe('5');
    expect(showAmount(15_000, 1e8, 1_000)).toBe('0.00015');
    expect(showAmount(15_000, 1e8, 15_000)).toBe('0.00015');
  });

  it.each([
    // typed, what it reads as (digits, places) or the start of its sentence
    ['1.5', ['15', 1]], ['1,5', ['15', 1]], [' 2 ', ['2', 0]], ['.25', ['25', 2]], ['007', ['7', 0]],
    ['+1', 'Type the amount as a plain number'], ['-1', 'Type the amount as a plain number'], ['1e3', 'Type the amount as a plain number'],
    ['0x10', 'Type the amount as a plain number'], ['1.2.3', 'Type the amount as a plain number'], ['1,000', 'Type the amount without thousands'],
    ['Infinity', 'Type the amount as a plain number'], ['.', 'Type the amount as a plain number'],
  ])('reads %j as %j', (text, expected) => {
    const read = readTyped(text, 'amount');
    if (typeof expected === 'string') expect(read).toEqual({ problem: expect.stringContaining(expected) });
    else expect(read).toEqual({ digits: BigInt(expected[0]), places: expected[1] });
  });
});

/** A decimal text as an exact fraction: [numerator, denominator]. */
const fraction = (text: string): [bigint, bigint] => {
  const [whole, part = ''] = text.split('.');
  return [BigInt(whole + part), 10n ** BigInt(part.length)];
};

describe('the order form states the order it places', () => {
  // The test market: base KSM in 1e8 atoms, quote qUSD in 1e6, rate steps of 1000 (0.001 qUSD).
  const units: MarketUnits = { base: 'KSM', quote: 'qUSD', baseFactor: 1e8, quoteFactor: 1e6 };
  const lots = [0.00001, 0.00015, 0.1, 0.25, 1, 10];
  const typed = ['1', '2.7', '0.00015', '0.00025', '0.00003', '0.35', '25'];
  const prices = ['5', '5.001', '5.0006', '5.0004', '0.0000001', '0.001', '1234.5'];
  const cases = typed.flatMap((amount) => prices.flatMap((price) => [false, true].map((sell) => [amount, price, sell] as const)));

  it.each(lots)('with lots of %f KSM, the button reads back as the order', (lot) => {
    const market: Market = { ...testMarket, lotsize: Math.round(lot * 1e8) };
    for (const [amount, price, sell] of cases) {
      const plan = planOrder('m:7232', market, units, sell, amount, price, 1);
      const said = new RegExp(`^${sell ? 'Sell' : 'Buy'} ([0-9.]+) KSM(?: for ([0-9.]+) qUSD)?$`).exec(plan.label);
      expect(said, plan.label).not.toBeNull();
      const [, shownAmount, shownTotal] = said as RegExpExecArray;
      if (!plan.order) {
        // a button that can't be pressed states no total, and only when there is less than a lot
        expect(shownTotal).toBeUndefined();
        expect(Number(shownAmount)).toBe(0);
        continue;
      }
      const { qty, rate } = plan.order;
      expect(qty % market.lotsize).toBe(0);
      expect(qty).toBeGreaterThan(0);
      // the amount on the button × base factor is the quantity ordered
      const [an, ad] = fraction(shownAmount);
      expect(an * 100_000_000n).toBe(BigInt(qty) * ad);
      // the total on the button × quote factor × 1e8 is qty × rate
      const [tn, td] = fraction(shownTotal);
      expect(tn * 1_000_000n * 100_000_000n).toBe(BigInt(qty) * BigInt(rate) * td);
      expect(rate % market.ratestep).toBe(0);
      expect(rate).toBeGreaterThanOrEqual(market.ratestep);
      // a price off the step says where the order is
      const onStep = rate === Number(price) * 1e6 && Number.isInteger(Number(price) * 1e3);
      expect(plan.priceNote === null).toBe(onStep);
    }
  });

  it.each([
    // amount, price, label, price note
    ['2', '5.0006', 'Buy 2 KSM for 10.002 qUSD', 'Prices move in steps of 0.001: the order is at 5.001.'],
    ['1', '0.0000001', 'Buy 1 KSM for 0.001 qUSD', 'Prices move in steps of 0.001: the order is at 0.001.'],
    ['2', '5.0004', 'Buy 2 KSM for 10 qUSD', 'Prices move in steps of 0.001: the order is at 5.'],
    ['1', '5', 'Buy 1 KSM for 5 qUSD', null],
  ])('%j at %j reads %j', (amount, price, label, note) => {
    const plan = planOrder('m:7232', testMarket, units, false, amount, price, 1);
    expect(plan.label).toBe(label);
    expect(plan.priceNote).toBe(note);
    expect(plan.order).not.toBeNull();
  });

  it.each([
    // lot in atoms, amount, price, amount note (start), label
    [1_000, '0.00003', '1', null, 'Buy 0.00003 KSM for 0.00003 qUSD'],
    [1_000, '0.00015', '1', null, 'Buy 0.00015 KSM for 0.00015 qUSD'],
    [15_000, '0.00025', '1', "That isn't a whole number of lots of 0.00015 KSM: the order is for 0.00015 KSM.", 'Buy 0.00015 KSM for 0.00015 qUSD'],
    [1e8, '0x10', '1', 'Type the amount as a plain number', 'Buy 0 KSM'],
    [1e8, '1', '0x10', null, 'Buy 1 KSM'],
    [1e8, '1e3', '1', 'Type the amount as a plain number', 'Buy 0 KSM'],
    [1e8, '1,5', '1', "That isn't a whole number of lots of 1 KSM: the order is for 1 KSM.", 'Buy 1 KSM for 1 qUSD'],
    [1e8, '99999999999', '1', 'That amount is too large to order.', 'Buy 99999999999 KSM'],
  ])('lot %i: %j at %j', (lotsize, amount, price, note, label) => {
    const plan = planOrder('m:7232', { ...testMarket, lotsize }, units, false, amount, price, 1);
    expect(plan.label).toBe(label);
    if (note) expect(plan.amountNote).toContain(note);
    else expect(plan.amountNote).toBeNull();
    expect(plan.order === null).toBe(!label.includes(' for '));
  });

  it('places nothing below tier 1 and refuses a price it reads as something else', () => {
    expect(planOrder('m:7232', testMarket, units, false, '1', '5', 0).order).toBeNull();
    expect(planOrder('m:7232', testMarket, units, false, '1', '0x10', 1).priceNote).toContain('Type the price as a plain number');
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
