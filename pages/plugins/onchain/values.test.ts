import { describe, expect, it } from 'vitest';
import type { LookupEntry } from '../../src/plugin-api';
import { defaultValue, shownValue, toChainValue, typeName } from './values';

// A small fixture of the type shapes the chain's description uses.
const u8 = { id: 1, type: 'primitive', value: 'u8' } as LookupEntry;
const u32 = { id: 2, type: 'primitive', value: 'u32' } as LookupEntry;
const u128 = { id: 3, type: 'primitive', value: 'u128' } as LookupEntry;
const i64 = { id: 4, type: 'primitive', value: 'i64' } as LookupEntry;
const bool = { id: 5, type: 'primitive', value: 'bool' } as LookupEntry;
const str = { id: 6, type: 'primitive', value: 'str' } as LookupEntry;
const account = { id: 7, type: 'AccountId32' } as LookupEntry;
const eth = { id: 8, type: 'AccountId20' } as LookupEntry;
const compact = { id: 9, type: 'compact', isBig: true, size: 'u128' } as LookupEntry;
const bytes = { id: 10, type: 'sequence', value: u8 } as LookupEntry;
const hash = { id: 11, type: 'array', value: u8, len: 4 } as LookupEntry;
const list = { id: 12, type: 'sequence', value: u32 } as LookupEntry;
const pair = { id: 13, type: 'tuple', value: [u32, bool], innerDocs: [] } as unknown as LookupEntry;
const point = { id: 14, type: 'struct', value: { x: u32, y: u128 }, innerDocs: {} } as unknown as LookupEntry;
const maybe = { id: 15, type: 'option', value: u32 } as LookupEntry;
const bits = { id: 16, type: 'bitSequence', isLSB: true } as LookupEntry;
const result = { id: 17, type: 'result', value: { ok: u32, ko: str } } as LookupEntry;
const variants = ['Id', 'Index', 'Raw', 'Address32', 'Address20', 'Sixth', 'Seventh'];
const address = {
  id: 18,
  type: 'enum',
  value: Object.fromEntries(variants.map((v, idx) => [v, v === 'Id' ? { type: 'lookupEntry', value: account, idx } : { type: 'void', idx }])),
  innerDocs: {},
} as unknown as LookupEntry;
const small = { id: 19, type: 'enum', value: { A: { type: 'void', idx: 0 }, B: { type: 'lookupEntry', value: u32, idx: 1 } }, innerDocs: {} } as unknown as LookupEntry;

describe('typed values', () => {
  it.each([
    [u8, 'u8', '0'],
    [compact, 'Compact<u128>', '0'],
    [account, 'AccountId', ''],
    [bool, 'bool', false],
    [bytes, 'Bytes', '0x'],
    [hash, '[u8; 4]', '0x00000000'],
    [list, 'Vec<u32>', []],
    [pair, '(u32, bool)', ['0', false]],
    [point, '{…}', { x: '0', y: '0' }],
    [maybe, 'Option<u32>', null],
    [bits, 'BitSeq', []],
    [result, 'Result', { success: true, value: '0' }],
    [address, 'Id | Index | Raw | …', { type: 'Id', value: '' }],
    [small, 'A | B', { type: 'A', value: null }],
  ])('names and starts type %#', (type, name, start) => {
    expect(typeName(type)).toBe(name);
    expect(defaultValue(type)).toEqual(start);
  });

  it.each([
    [u32, '42', 42],
    [u128, '340282366920938463463374607431768211455', 340282366920938463463374607431768211455n],
    [i64, -5, -5n],
    [bool, 'true', true],
    [compact, '7', 7n],
    [bytes, 'hi', new TextEncoder().encode('hi')],
    [bytes, '0x0102', new Uint8Array([1, 2])],
    [hash, '0x01020304', '0x01020304'],
    [maybe, null, undefined],
    [point, { x: 1, y: '2' }, { x: 1, y: 2n }],
    [small, { type: 'B', value: '3' }, { type: 'B', value: 3 }],
    [address, { type: 'Index' }, { type: 'Index', value: undefined }],
  ])('takes value %# as typed', (type, input, value) => {
    expect(toChainValue(type, input, 'v')).toEqual(value);
  });

  it.each([
    [bool, 'yes', 'v: true or false'],
    [str, 3, 'v: text'],
    [u32, '1.5', 'v: a whole number'],
    [u32, -1, 'v: not below zero'],
    [compact, '-1', 'v: a whole number'],
    [account, ' ', 'v: an address'],
    [eth, '0x12', 'v: a 0x address of 20 bytes'],
    [bits, [], "v: bit sequences can't be written here yet"],
    [bytes, 5, 'v: 0x hex, or text'],
    [bytes, '0xzz', 'v: 0x hex, or text'],
    [hash, '0x01', 'v: exactly 4 bytes'],
    [list, 'x', 'v: a list'],
    [{ id: 20, type: 'array', value: u32, len: 2 } as LookupEntry, [1], 'v: exactly 2 items'],
    [pair, [1], 'v: a list of 2'],
    [point, [], 'v: an object'],
    [point, { x: 'a', y: 1 }, 'v.x: a whole number'],
    [list, [1, 'b'], 'v[1]: a whole number'],
    [address, 'Id', 'v: { "type": one of Id, Index, Raw, Address32, Address20, Sixth }'],
    [address, { type: 'Nope' }, 'v: no option called Nope'],
    [result, { success: true, value: 1 }, "v: results can't be written here"],
  ])('refuses value %# with its reason', (type, input, error) => {
    expect(() => toChainValue(type, input, 'v')).toThrow(error);
  });

  it('shows decoded values as plain JSON', () => {
    expect(shownValue({ amount: 10n ** 20n, note: new TextEncoder().encode('rent'), raw: new Uint8Array([0, 255]), kind: { type: 'Free', value: undefined }, gone: undefined, who: { type: 'Id', value: 'x' } })).toEqual({
      amount: '100000000000000000000',
      note: 'rent',
      raw: '0x00ff',
      kind: 'Free',
      who: { type: 'Id', value: 'x' },
    });
  });
});
