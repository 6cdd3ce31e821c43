// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { outsideAmount, parseOutsideJson } from './outsideJson';

describe('outside JSON', () => {
  it('keeps long whole numbers exact and leaves everything else as JSON.parse reads it', () => {
    const text = '{"pas":50000000000000000001,"small":42,"neg":-123456789012345678,"price":1.25,"big":1e21,"note":"id 12345678901234567890 \\" x","list":[9007199254740993]}';
    expect(parseOutsideJson(text)).toEqual({
      pas: '50000000000000000001',
      small: 42,
      neg: '-123456789012345678',
      price: 1.25,
      big: 1e21,
      note: 'id 12345678901234567890 " x',
      list: ['9007199254740993'],
    });
    expect(outsideAmount((parseOutsideJson(text) as { pas: unknown }).pas)).toBe(50000000000000000001n);
  });

  it.each([
    ['7', 7n],
    [7, 7n],
    [-1, null],
    [1.5, null],
    ['1e3', null],
    [null, null],
  ])('reads the amount %j as %s', (value, amount) => {
    expect(outsideAmount(value)).toBe(amount);
  });

  it.each([
    '', ' ', '-', '[-]', '-a', '[1,]', '[01]', '[-01]', '[0000000000000000001]', '[-0000000000000000001]', '{12345678901234567890:1}',
    '[12345678901234567890x]', '[1e]', '[1.]', '[.5]', '[+1]', '"abc', '["a\\"]', '{"a":1}}', '[1 12345678901234567890]', 'nul', '[NaN]',
  ])('refuses %j as JSON.parse does, with a SyntaxError', (text) => {
    expect(() => JSON.parse(text)).toThrow(SyntaxError);
    expect(() => parseOutsideJson(text)).toThrow(SyntaxError);
  });
});
