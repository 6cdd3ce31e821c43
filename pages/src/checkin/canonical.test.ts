// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { canonicalHash, canonicalJson, londonDate } from './canonical';

describe('canonical JSON', () => {
  it.each([
    { what: 'sorts the top-level keys', object: { b: 1, a: 2, c: 3 }, text: '{"a":2,"b":1,"c":3}' },
    { what: 'sorts by code unit, capitals first', object: { b: 1, B: 2, _: 3, '10': 4, '9': 5 }, text: '{"10":4,"9":5,"B":2,"_":3,"b":1}' },
    { what: 'leaves nested values as they are', object: { z: { y: 1, x: 2 }, a: [3, { d: 1, c: 2 }] }, text: '{"a":[3,{"d":1,"c":2}],"z":{"y":1,"x":2}}' },
    { what: 'writes texts as JSON', object: { 'k"ey': 'line\nbreak é', n: null }, text: '{"k\\"ey":"line\\nbreak é","n":null}' },
    { what: 'leaves out keys without a value', object: { a: undefined, b: false }, text: '{"b":false}' },
    { what: 'writes an empty object', object: {}, text: '{}' },
  ])('$what', ({ object, text }) => {
    expect(canonicalJson(object)).toBe(text);
  });

  it('hashes the canonical text, base64url, cut to length', async () => {
    // SHA-256 of '{"a":1,"b":[3,{"z":1,"y":2}]}' worked out apart from this code.
    expect(await canonicalHash({ b: [3, { z: 1, y: 2 }], a: 1 }, 22)).toBe('BMJMELnHdydwIM868DS4M0');
    expect(await canonicalHash({ a: 1, b: [3, { z: 1, y: 2 }] }, 12)).toBe('BMJMELnHdydw');
  });
});

describe('the London date', () => {
  it.each([
    ['2026-03-29T00:59:59Z', '2026-03-29'], // the last second of winter time
    ['2026-03-29T23:30:00Z', '2026-03-30'], // summer time: 00:30 the next day
    ['2026-06-30T23:10:00Z', '2026-07-01'],
    ['2026-10-24T23:30:00Z', '2026-10-25'], // still summer time
    ['2026-10-25T23:30:00Z', '2026-10-25'], // back on winter time
    ['2026-12-31T23:59:59Z', '2026-12-31'],
    ['2027-01-01T00:00:00Z', '2027-01-01'],
  ])('at %s it is %s', (at, date) => {
    expect(londonDate(new Date(at))).toBe(date);
  });
});
