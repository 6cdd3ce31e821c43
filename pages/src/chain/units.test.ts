// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatUnits, parseUnits, plainUnits } from './units';

describe('formatUnits', () => {
  it.each([
    [0n, 10, 4, '0'],
    [12_345_678_900_000n, 10, 4, '1,234.5678'],
    [12_345_678_999_999n, 10, 4, '1,234.5678'], // cut, not rounded
    [10_000_000_000n, 10, 4, '1'],
    [15_000_000_000n, 10, 4, '1.5'],
    [1n, 10, 4, '0.0001'], // too small to show, but not nothing
    [99_999n, 10, 4, '0.0001'],
    [-15_000_000_000n, 10, 4, '-1.5'],
    [-1n, 10, 4, '-0.0001'],
    [1_234_567n, 6, 6, '1.234567'],
    [1_000_000_000_000_000_000_000_000n, 12, 2, '1,000,000,000,000'],
    [7n, 0, 4, '7'],
  ])('%s with %i decimals, %i shown → %s', (value, decimals, shown, text) => {
    expect(formatUnits(value, decimals, shown)).toBe(text);
  });
});

describe('parseUnits', () => {
  it.each([
    ['1', 10, 10_000_000_000n],
    ['1.5', 10, 15_000_000_000n],
    ['.5', 6, 500_000n],
    ['5.', 6, 5_000_000n],
    [' 2.000001 ', 6, 2_000_001n],
    ['123456789012345678901234567890', 0, 123456789012345678901234567890n],
    ['', 6, null],
    ['.', 6, null],
    ['0', 6, null],
    ['0.000', 6, null],
    ['1.0000001', 6, null], // more decimals than the token has
    ['1.2.3', 6, null],
    ['-1', 6, null],
    ['1e3', 6, null],
    ['1,000', 6, null],
  ])('%j with %i decimals → %s', (text, decimals, value) => {
    expect(parseUnits(text, decimals)).toBe(value);
  });

  it('reads back what plainUnits writes', () => {
    for (const v of [1n, 10_000_000_001n, 123_456_789_000_000n]) expect(parseUnits(plainUnits(v, 10), 10)).toBe(v);
  });
});
