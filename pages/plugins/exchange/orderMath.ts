// The sums of the order form and the order list, in the engine's units.
import type { Asset, Market, Match, Order } from './engine';

export const factorOf = (asset: Asset | undefined) => asset?.unitInfo?.conventional?.conversionFactor || 1;
export const unitOf = (asset: Asset | undefined, fallback: string) => asset?.unitInfo?.conventional?.unit || fallback;

/** A market's two units and their conversion factors, as its card, form and list show them. */
export interface MarketUnits {
  base: string;
  quote: string;
  baseFactor: number;
  quoteFactor: number;
}

const plain = (digits: number) => new Intl.NumberFormat('en-GB', { maximumFractionDigits: digits, useGrouping: false });
const six = plain(6);

/** Past this an amount in smallest units can't be held exactly in a JavaScript number. */
const MAX_EXACT = BigInt(Number.MAX_SAFE_INTEGER);
const whole = (n: number) => BigInt(Math.round(n));
const pow10 = (n: number) => 10n ** BigInt(n);

/** n where `value` is 10^n, else null. */
function tenExponent(value: bigint): number | null {
  const text = value.toString();
  return /^10*$/.test(text) ? text.length - 1 : null;
}

/**
 * The fraction `top / bottom` as a decimal, exact where `bottom` is a power
 * of ten (every conversion factor in use is), else rounded to `digits` places.
 */
export function decimalText(top: bigint, bottom: bigint, digits = tenExponent(bottom) ?? 12): string {
  if (bottom <= 0n) return '0';
  const scaled = (top * pow10(digits) * 2n + bottom) / (bottom * 2n); // rounded half up
  const text = scaled.toString().padStart(digits + 1, '0');
  const fraction = text.slice(text.length - digits).replace(/0+$/, '');
  return text.slice(0, text.length - digits) + (fraction ? `.${fraction}` : '');
}

const fractionDigits = (text: string) => text.split('.')[1]?.length ?? 0;

/**
 * An amount in the asset's smallest units, in its conventional unit: at most
 * 4 fraction digits, or as many as one `lot` needs, so an amount in whole lots
 * reads exactly what is ordered.
 */
export function showAmount(atoms: number, factor: number, lot?: number): string {
  const digits = lot ? Math.max(4, fractionDigits(decimalText(whole(lot), whole(factor)))) : 4;
  return decimalText(whole(atoms), whole(factor), digits);
}

/** A number as the member typed it: its digits, exactly. */
export interface TypedNumber {
  /** All the digits, the point left out. */
  digits: bigint;
  /** How many of them stand after the point. */
  places: number;
}

/**
 * Reads an amount or a price typed by the member: plain digits with at most
 * one decimal point, where a comma also serves as the point (but "1,000" is
 * refused, since it may mean a thousand). Signs, exponents and hex are
 * refused with a sentence rather than read as something else.
 * An empty field is `null` with no sentence: there is nothing to say yet.
 */
export function readTyped(text: string, what: 'amount' | 'price'): TypedNumber | { problem: string } | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const plainForm = `Type the ${what} as a plain number, such as 1.5.`;
  if (/^\d+,\d{3}$/.test(trimmed)) return { problem: `Type the ${what} without thousands separators, with a point for decimals.` };
  const typed = /^(\d*)(?:[.,](\d*))?$/.exec(trimmed);
  if (!typed || !(typed[1] || typed[2])) return { problem: plainForm };
  const fraction = typed[2] ?? '';
  return { digits: BigInt((typed[1] || '0') + fraction), places: fraction.length };
}

/** What an amount typed in the base unit orders: its whole lots, and whether it was exactly that many. */
export interface OrderSize {
  lots: number;
  /** The amount is a whole number of lots (an unreadable amount counts as exact: there is nothing to tell). */
  exact: boolean;
}

/**
 * Whole lots in an amount typed in the base unit, counted in exact decimals
 * (0.3 of a 0.1 lot is 3 lots, not 2 by float drift).
 */
export function orderSize(amount: string, lotsize: number, baseFactor: number): OrderSize {
  const typed = readTyped(amount, 'amount');
  const lot = whole(lotsize);
  if (!typed || 'problem' in typed || lot <= 0n) return { lots: 0, exact: true };
  // amount × factor ÷ lot size, kept as one fraction of integers
  const top = typed.digits * whole(baseFactor);
  const bottom = pow10(typed.places) * lot;
  return { lots: Number(top / bottom), exact: top % bottom === 0n };
}

/**
 * The engine rate for a price typed in quote units per base unit, on the
 * market's rate steps and never below one step. Worked in exact decimals, so
 * the typed digits decide the step, not a float's last bits.
 */
export function rateFor(price: string, baseFactor: number, quoteFactor: number, rateStep: number): number {
  const typed = readTyped(price, 'price');
  const step = whole(rateStep) > 0n ? whole(rateStep) : 1n;
  if (!typed || 'problem' in typed) return Number(step);
  const top = typed.digits * whole(quoteFactor) * 100_000_000n;
  const bottom = pow10(typed.places) * whole(baseFactor);
  const r = (top * 2n + bottom) / (bottom * 2n);
  const stepped = ((r * 2n + step) / (step * 2n)) * step;
  return Number(stepped > step ? stepped : step);
}

/** The price of an engine rate, in quote units per base unit, with at most 6 fraction digits. */
export function priceOf(rate: number, baseFactor: number, quoteFactor: number): string {
  return six.format((rate * baseFactor) / quoteFactor / 100_000_000);
}

/** The price of an engine rate written out in full, for the member to compare with what they typed. */
const exactPrice = (rate: number, baseFactor: number, quoteFactor: number) =>
  decimalText(whole(rate) * whole(baseFactor), whole(quoteFactor) * 100_000_000n);

export interface TradeOrder {
  host: string;
  isLimit: true;
  sell: boolean;
  base: number;
  quote: number;
  qty: number;
  rate: number;
  tifnow: false;
  options: Record<string, never>;
}

export function tradeOrder(host: string, market: Market, sell: boolean, lots: number, rate: number): TradeOrder {
  return {
    host,
    isLimit: true,
    sell,
    base: market.baseid,
    quote: market.quoteid,
    qty: lots * market.lotsize,
    rate,
    tifnow: false,
    options: {},
  };
}

/**
 * Everything the order form says about an order, worked out from the order
 * itself: the button's amount and total are the `qty` and `rate` that go to
 * the engine, read back in the market's units, so the two can't differ.
 */
export interface OrderPlan {
  /** The order the button places, or null while the button can't be pressed. */
  order: TradeOrder | null;
  /** The button's words. */
  label: string;
  /** "That isn't a whole number of lots…" and the like: what the amount field makes of the text. */
  amountNote: string | null;
  /** What the price field makes of the text, e.g. the step the order is rounded to. */
  priceNote: string | null;
}

export function planOrder(host: string, market: Market, units: MarketUnits, sell: boolean, amount: string, price: string, tier: number): OrderPlan {
  const verb = sell ? 'Sell' : 'Buy';
  const lot = `${showAmount(market.lotsize, units.baseFactor, market.lotsize)} ${units.base}`;
  const typedAmount = readTyped(amount, 'amount');
  const typedPrice = readTyped(price, 'price');
  const { lots, exact } = orderSize(amount, market.lotsize, units.baseFactor);
  const qty = BigInt(lots) * whole(market.lotsize);
  const amountText = `${showAmount(Number(qty), units.baseFactor, market.lotsize)} ${units.base}`;

  let amountNote: string | null = null;
  if (typedAmount && 'problem' in typedAmount) amountNote = typedAmount.problem;
  else if (qty > MAX_EXACT) amountNote = 'That amount is too large to order.';
  else if (!exact) amountNote = lots >= 1 ? `That isn't a whole number of lots of ${lot}: the order is for ${amountText}.` : `That is less than one lot of ${lot}.`;

  let priceNote: string | null = null;
  let rate: number | null = null;
  if (typedPrice && 'problem' in typedPrice) priceNote = typedPrice.problem;
  else if (typedPrice && typedPrice.digits > 0n) {
    rate = rateFor(price, units.baseFactor, units.quoteFactor, market.ratestep);
    // typed price against the stepped one, as fractions: digits ÷ 10^places vs rate × base ÷ (quote × 10^8)
    const typedSide = typedPrice.digits * whole(units.quoteFactor) * 100_000_000n;
    const steppedSide = whole(rate) * whole(units.baseFactor) * pow10(typedPrice.places);
    if (!Number.isSafeInteger(rate)) {
      priceNote = 'That price is too large to order.';
      rate = null;
    } else if (typedSide !== steppedSide) {
      const step = exactPrice(market.ratestep, units.baseFactor, units.quoteFactor);
      priceNote = `Prices move in steps of ${step}: the order is at ${exactPrice(rate, units.baseFactor, units.quoteFactor)}.`;
    }
  }

  const orderable = lots >= 1 && qty <= MAX_EXACT && rate !== null && !(typedAmount && 'problem' in typedAmount);
  const order = orderable && tier >= 1 ? tradeOrder(host, market, sell, lots, rate as number) : null;
  // quote units = qty × rate ÷ 10^8 in quote atoms, shown in the quote's conventional unit
  const total = orderable ? ` for ${decimalText(qty * whole(rate as number), 100_000_000n * whole(units.quoteFactor))} ${units.quote}` : '';
  return { order, label: `${verb} ${amountText}${total}`, amountNote, priceNote };
}

export const ORDER_STATUS: Record<number, string> = {
  1: 'waiting for the next round',
  2: 'on the book',
  3: 'filled',
  4: 'cancelled',
  5: 'withdrawn',
};

export const MATCH_STATUS: Record<number, string> = {
  0: 'matched',
  1: 'first payment locked',
  2: 'both payments locked',
  3: 'first side collected',
  4: 'both sides collected',
  5: 'settled',
};

/** The first match that is not a cancel, as "Trade …", or null. */
export function tradeText(matches: Match[] | null | undefined): string | null {
  const match = matches?.find((m) => !m.isCancel);
  return match ? `Trade ${MATCH_STATUS[match.status] ?? 'in progress'}` : null;
}

export function statusTone(status: number): 'ok' | 'live' | 'idle' {
  return status === 3 ? 'ok' : status === 1 || status === 2 ? 'live' : 'idle';
}

/**
 * The market's own orders and the ones read with "/orders", one entry per id
 * (the further along wins), newest 12 first.
 */
export function mergeOrders(own: Order[] | null | undefined, read: Order[] | null | undefined): Order[] {
  const byId = new Map<string, Order>();
  for (const order of [...(own ?? []), ...(read ?? [])]) {
    const known = byId.get(order.id);
    if (!known || progress(order) > progress(known)) byId.set(order.id, order);
  }
  return [...byId.values()].sort((a, b) => b.submitTime - a.submitTime).slice(0, 12);
}

const progress = (o: Order) => o.status * 10 + Math.max(-1, ...(o.matches ?? []).map((m) => m.status));

/** Megabytes of a download, no decimals, "0" while unknown. */
export const megabytes = (bytes: number | null | undefined) => String(Math.floor((bytes ?? 0) / 1_000_000));
