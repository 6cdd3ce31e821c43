// The engine's answers as the screen uses them. The engine is a program of
// its own that may answer a cut or odd record: each reader keeps only what has
// the type it is used as, so a missing field reads as unknown and an entry the
// screen can't use is left out, never a throw or "NaN" on screen.
import { fieldsOf, listOf, numberOf, textOf, type Fields } from '../../src/plugin-api';
import { UnreadableAnswer, type Asset, type Book, type BookEntry, type Exchange, type Market, type Match, type Order, type User, type Wallet } from './engine';

export { UNREADABLE_ENGINE, UnreadableAnswer } from './engine';

/** Every value of a keyed record (or list) that reads as `T`. */
function entries<T>(value: unknown, read: (f: Fields, key: string) => T | null): [string, T][] {
  const all = Array.isArray(value) ? value.map((v, i) => [String(i), v] as const) : Object.entries(fieldsOf(value) ?? {});
  return all.flatMap(([key, item]) => {
    const f = fieldsOf(item);
    const read_ = f && read(f, key);
    return read_ ? [[key, read_] as [string, T]] : [];
  });
}

const bool = (v: unknown) => v === true;
const amount = (v: unknown) => numberOf(v) ?? null;

function wallet(f: Fields | null): Wallet | null {
  const address = f && textOf(f.address);
  if (!f || !address) return null;
  const balance = fieldsOf(f.balance);
  const approved = Object.fromEntries(Object.entries(fieldsOf(f.approved) ?? {}).filter((e): e is [string, number] => typeof e[1] === 'number'));
  return {
    address,
    synced: bool(f.synced),
    balance: { available: amount(balance?.available), locked: amount(balance?.locked), contractlocked: amount(balance?.contractlocked) },
    approved,
  };
}

function asset(f: Fields): Asset {
  const conventional = fieldsOf(fieldsOf(f.unitInfo)?.conventional);
  const factor = numberOf(conventional?.conversionFactor);
  return {
    wallet: wallet(fieldsOf(f.wallet)),
    token: bool(f.token),
    unitInfo: { conventional: { unit: textOf(conventional?.unit), conversionFactor: factor && factor > 0 ? factor : undefined } },
  };
}

const whole = (v: unknown) => {
  const n = numberOf(v);
  return n !== undefined && Number.isInteger(n) ? n : undefined;
};

function match(f: Fields): Match | null {
  const status = whole(f.status);
  return status === undefined ? null : { status, isCancel: bool(f.isCancel) };
}

/** One order, or null when it lacks what its row shows. */
export function readOrder(f: Fields): Order | null {
  const id = textOf(f.id);
  const qty = numberOf(f.qty);
  const rate = numberOf(f.rate);
  const status = whole(f.status);
  if (!id || qty === undefined || rate === undefined || status === undefined) return null;
  return {
    id,
    sell: bool(f.sell),
    qty,
    rate,
    status,
    cancelling: bool(f.cancelling),
    submitTime: numberOf(f.submitTime) ?? 0,
    matches: entries(f.matches, match).map(([, m]) => m),
  };
}

function market(f: Fields, key: string): Market | null {
  const baseid = whole(f.baseid);
  const quoteid = whole(f.quoteid);
  const lotsize = numberOf(f.lotsize);
  const ratestep = numberOf(f.ratestep);
  // A market without its ids and steps can't be shown or traded in.
  if (baseid === undefined || quoteid === undefined || !lotsize || lotsize <= 0 || !ratestep || ratestep <= 0) return null;
  return { name: textOf(f.name) ?? key, baseid, quoteid, lotsize, ratestep, orders: entries(f.orders, readOrder).map(([, o]) => o) };
}

function exchange(f: Fields, key: string): Exchange | null {
  const host = textOf(f.host) ?? textOf(key);
  if (!host) return null;
  const tier = numberOf(fieldsOf(f.auth)?.effectiveTier);
  return { host, auth: { effectiveTier: tier ?? 0 }, markets: Object.fromEntries(entries(f.markets, market)) };
}

/** The engine's user record; an answer that isn't one is an UnreadableAnswer. */
export function readUser(value: unknown): User {
  const f = fieldsOf(value);
  if (!f || (!('assets' in f) && !('exchanges' in f))) throw new UnreadableAnswer();
  return { assets: Object.fromEntries(entries(f.assets, asset)), exchanges: Object.fromEntries(entries(f.exchanges, exchange)) };
}

function bookEntry(f: Fields): BookEntry | null {
  const rate = numberOf(f.rate);
  const qty = numberOf(f.qty);
  return rate === undefined || qty === undefined ? null : { rate, qty, token: textOf(f.token) };
}

/** A market's book; an answer that isn't one is an UnreadableAnswer. */
export function readBook(value: unknown): Book {
  const f = fieldsOf(value);
  const sides = ['sells', 'buys'];
  if (!f || !sides.some((side) => side in f) || !sides.every((side) => f[side] === null || f[side] === undefined || Array.isArray(f[side])))
    throw new UnreadableAnswer();
  return { sells: entries(f.sells, bookEntry).map(([, e]) => e), buys: entries(f.buys, bookEntry).map(([, e]) => e) };
}

/** The orders of "/orders" (a list, or an object holding one); an answer that is neither is an UnreadableAnswer. */
export function readOrders(value: unknown): Order[] {
  const list = Array.isArray(value) ? value : fieldsOf(value)?.orders;
  if (list !== undefined && list !== null && !Array.isArray(list)) throw new UnreadableAnswer();
  return listOf(list).flatMap((o) => {
    const f = fieldsOf(o);
    const order = f && readOrder(f);
    return order ? [order] : [];
  });
}
