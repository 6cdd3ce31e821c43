import { describe, expect, it } from 'vitest';
import type { VantlePlugin } from '../registry/types';
import { dropSlot, dropsVertically, landingIndex } from './dropIndex';
import { moveTo, ORDER_KEY, railPlugins, readOrder, storeOrder, visibleIds } from './railOrder';

const plugin = (id: string) => ({ id, kind: 'plugin' }) as VantlePlugin;
const catalog = ['agent', 'meet', 'chat', 'pay', 'journal'].map(plugin);
const ids = (list: VantlePlugin[]) => list.map((p) => p.id);

describe('rail order', () => {
  it.each([
    { what: 'to the front', id: 'pay', index: 0, expected: ['pay', 'agent', 'meet', 'chat', 'journal'] },
    { what: 'one later', id: 'meet', index: 2, expected: ['agent', 'chat', 'meet', 'pay', 'journal'] },
    { what: 'past the end, clamped', id: 'agent', index: 99, expected: ['meet', 'chat', 'pay', 'journal', 'agent'] },
    { what: 'before the start, clamped', id: 'journal', index: -3, expected: ['journal', 'agent', 'meet', 'chat', 'pay'] },
  ])('moves $what', ({ id, index, expected }) => {
    expect(moveTo(ids(catalog), id, index)).toEqual(expected);
  });

  it('dropping the fourth plugin after the first puts it second, and the order lists every plugin', () => {
    const current = ids(catalog);
    const to = landingIndex(3, dropSlot(0, false));
    const order = moveTo(current, current[3], to);
    storeOrder(order);
    expect(order).toEqual(['agent', 'pay', 'meet', 'chat', 'journal']);
    expect(readOrder()).toEqual(order);
  });

  it.each([
    { from: 0, target: 2, before: false, expected: 2 },
    { from: 0, target: 2, before: true, expected: 1 },
    { from: 4, target: 1, before: true, expected: 1 },
    { from: 4, target: 1, before: false, expected: 2 },
  ])('a drop from $from onto $target (before: $before) lands at $expected', ({ from, target, before, expected }) => {
    expect(landingIndex(from, dropSlot(target, before))).toBe(expected);
  });

  it('decides the drop side by height only on tall buttons in a wide window', () => {
    expect(dropsVertically({ width: 80, height: 60 }, 1024)).toBe(true);
    expect(dropsVertically({ width: 80, height: 40 }, 1024)).toBe(false);
    expect(dropsVertically({ width: 62, height: 60 }, 720)).toBe(false);
  });

  it('puts stored plugins first, then the rest in catalogue order, skipping unknown and hidden ids', () => {
    window.localStorage.setItem(ORDER_KEY, JSON.stringify(['journal', 7, 'gone', 'chat']));
    const order = readOrder();
    expect(order).toEqual(['journal', 'gone', 'chat']);
    expect(ids(railPlugins(catalog, ['agent', 'chat', 'journal', 'pay'], order))).toEqual(['journal', 'chat', 'agent', 'pay']);
  });

  it('forgets an empty order', () => {
    storeOrder(['chat']);
    storeOrder([]);
    expect(window.localStorage.getItem(ORDER_KEY)).toBeNull();
  });

  it('hides the console plugins until the console is signed in, and denied ones', () => {
    const installed = ['agent', 'operations', 'files', 'chat'];
    expect(visibleIds(installed)).toEqual(['agent', 'chat']);
    expect(visibleIds(installed, { consoleSignedIn: true, consoleRole: 'investor' })).toEqual(['agent', 'operations', 'chat']);
    expect(visibleIds(installed, { consoleSignedIn: true, accessLevel: (id) => (id === 'chat' ? 'none' : 'use') })).toEqual([
      'agent',
      'operations',
      'files',
    ]);
  });
});
