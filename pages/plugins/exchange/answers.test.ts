import { describe, expect, it } from 'vitest';
import { fakeBridge } from '../../src/test/fakeBridge';
import { readBook, readOrders, readUser, UNREADABLE_ENGINE } from './answers';
import { engineCall } from './engine';

describe("the engine's answers", () => {
  it.each([
    ['no answer', null],
    ['text', '{"assets":{"434"'],
    ['a list', []],
    ['an object with neither assets nor exchanges', { ok: true }],
  ])('takes %s for no user record', (_name, value) => {
    expect(() => readUser(value)).toThrow(UNREADABLE_ENGINE);
  });

  it('keeps of a user record only what the screen can use, unknown balances as unknown', () => {
    const user = readUser({
      assets: {
        434: { wallet: { address: 'addr-1', synced: 'yes', balance: { locked: 5 }, approved: { 1: 0, 2: 'no' } }, unitInfo: { conventional: { unit: 'KSM', conversionFactor: 0 } } },
        434001: { wallet: { synced: true }, token: true },
        7: 'odd',
      },
      exchanges: {
        'm.test:7232': {
          auth: { effectiveTier: 'high' },
          markets: {
            good: { baseid: 434, quoteid: 434001, lotsize: 1e8, ratestep: 1000, orders: [{ id: 'o1', qty: 1, rate: 2, status: 2, matches: [{ isCancel: true }] }, { id: 'o2' }] },
            noLots: { baseid: 434, quoteid: 434001, ratestep: 1000 },
            noIds: { lotsize: 1, ratestep: 1 },
          },
        },
        '': { markets: {} },
      },
    });
    expect(user.assets).toEqual({
      434: { wallet: { address: 'addr-1', synced: false, balance: { available: null, locked: 5, contractlocked: null }, approved: { 1: 0 } }, token: false, unitInfo: { conventional: { unit: 'KSM', conversionFactor: undefined } } },
      434001: { wallet: null, token: true, unitInfo: { conventional: { unit: undefined, conversionFactor: undefined } } },
    });
    expect(Object.keys(user.exchanges!)).toEqual(['m.test:7232']);
    const exchange = user.exchanges!['m.test:7232'];
    expect(exchange.auth).toEqual({ effectiveTier: 0 });
    expect(Object.keys(exchange.markets!)).toEqual(['good']);
    expect(exchange.markets!.good).toMatchObject({ name: 'good', orders: [{ id: 'o1', sell: false, submitTime: 0, matches: [] }] });
  });

  it.each([
    ['a list', [], null],
    ['no sides at all', {}, null],
    ['a side that is no list', { sells: 'none', buys: [] }, null],
    ['sides with odd entries', { sells: [{ rate: 5, qty: 1 }, { rate: '5' }, null], buys: null }, { sells: [{ rate: 5, qty: 1, token: undefined }], buys: [] }],
  ])('reads a book given as %s', (_name, value, expected) => {
    if (expected) expect(readBook(value)).toEqual(expected);
    else expect(() => readBook(value)).toThrow(UNREADABLE_ENGINE);
  });

  it.each([
    ['a list', [{ id: 'a', qty: 1, rate: 1, status: 1 }, { id: 'b', qty: 1 }], ['a']],
    ['an object holding one', { ok: true, orders: [{ id: 'c', qty: 2, rate: 3, status: 3 }] }, ['c']],
    ['an object without orders', { ok: true }, []],
  ])('reads orders given as %s', (_name, value, ids) => {
    expect(readOrders(value).map((o) => o.id)).toEqual(ids);
  });

  it.each([
    ['an error page', '<html><head><title>503 Service Temporarily Unavailable</title></head></html>', UNREADABLE_ENGINE],
    ['cut JSON', '{"assets":{"434":', UNREADABLE_ENGINE],
    ['its own refusal', 'no such market', 'no such market'],
  ])('takes a refusal carrying %s as what it is', async (_name, msg, text) => {
    const bridge = fakeBridge(() => ({ ok: false, msg }));
    try {
      await expect(engineCall('/user')).rejects.toThrow(text);
    } finally {
      bridge.remove();
    }
  });

  it('takes orders that are no list for an unreadable answer', () => {
    expect(() => readOrders({ orders: 'many' })).toThrow(UNREADABLE_ENGINE);
  });
});
