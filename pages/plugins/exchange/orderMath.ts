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
const four = plain(4);
const six = plain(6);

/** An amount in the asset's smallest units, shown in its conventional unit with at most 4 fraction digits. */
export function showAmount(atoms: number, factor: number): string {
  return four.format(atoms / factor);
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
  const typed = /^(\d*)(?:\.(\d*))?$/.exec(amount.trim());
  const lot = BigInt(Math.round(lotsize));
  if (!typed || !(typed[1] || typed[2]) || lot <= 0n) return { lots: 0, exact: true };
  const fraction = typed[2] ?? '';
  // amount × factor ÷ lot size, kept as one fraction of integers
  const top = BigInt((typed[1] || '0') + fraction) * BigInt(Math.round(baseFactor));
  const bottom = 10n ** BigInt(fraction.length) * lot;
  return { lots: Number(top / bottom), exact: top % bottom === 0n };
}

/** The engine rate for a price (quote units per base unit), on the market's rate steps and never below one step. */
export function rateFor(price: number, baseFactor: number, quoteFactor: number, rateStep: number): number {
  const r = Math.round((price * quoteFactor * 100_000_000) / baseFactor);
  return Math.max(rateStep, Math.round(r / rateStep) * rateStep);
}

/** The price of an engine rate, in quote units per base unit, with at most 6 fraction digits. */
export function priceOf(rate: number, baseFactor: number, quoteFactor: number): string {
  return six.format((rate * baseFactor) / quoteFactor / 100_000_000);
}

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

export function tradeOrder(host: string, market: Market, sell: boolean, amount: string, price: number, baseFactor: number, quoteFactor: number): TradeOrder {
  const lots = Math.max(1, orderSize(amount, market.lotsize, baseFactor).lots);
  return {
    host,
    isLimit: true,
    sell,
    base: market.baseid,
    quote: market.quoteid,
    qty: lots * market.lotsize,
    rate: rateFor(price, baseFactor, quoteFactor, market.ratestep),
    tifnow: false,
    options: {},
  };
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
