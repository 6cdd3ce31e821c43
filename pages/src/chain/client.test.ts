// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { partialFee, propertiesFrom } from './client';

describe('what a chain says of itself', () => {
  it.each([
    [{ tokenSymbol: 'PAS', tokenDecimals: 10, ss58Format: 0 }, { tokenSymbol: 'PAS', tokenDecimals: 10, ss58Format: 0 }],
    [{ tokenSymbol: ['KSM', 'X'], tokenDecimals: [12, 6] }, { tokenSymbol: 'KSM', tokenDecimals: 12, ss58Format: 42 }],
    [{}, { tokenSymbol: 'units', tokenDecimals: 12, ss58Format: 42 }],
    [null, { tokenSymbol: 'units', tokenDecimals: 12, ss58Format: 42 }],
    [{ tokenSymbol: '', tokenDecimals: -1, ss58Format: 'x' }, { tokenSymbol: 'units', tokenDecimals: 12, ss58Format: 42 }],
  ])('properties %j', (properties, read) => {
    expect(propertiesFrom(properties)).toEqual(read);
  });

  it.each([
    // An older runtime's answer: weight as u64, class, fee.
    ['0x50610409000000000090845600000000000000000000000000', 5_670_032n],
    // A newer one: weight as two compacts.
    ['0x0b00e057eb481b0102' + '00' + 'ffffffffffffffff0000000000000001', 0x01000000_00000000_ffffffff_ffffffffn],
  ])('the fee of the payment answer %s', (answer, fee) => {
    expect(partialFee(answer)).toBe(fee);
  });

  it('refuses an answer too short to hold a fee', () => {
    expect(() => partialFee('0x00')).toThrow('the chain gave no price');
  });
});
