// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { addressKey, parseAddress, ss58Address } from './address';

const alice = 'd43593c715fdd31c61141abd04a99fd6822c8558854ccde39a5684e7a56da27d';
const written: [number, string][] = [
  [0, '15oF4uVJwmo4TdGW7VfQxNLavjCXviqxT9S1MgbjMNHr6Sp5'],
  [2, 'HNZata7iMYWmk5RvZRTiAsSDhV8366zq2YGb3tLH5Upf74F'],
  [42, '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY'],
];

describe('SS58 addresses', () => {
  it.each(written)('prefix %i writes and reads back the same key', (prefix, address) => {
    expect(ss58Address(alice, prefix)).toBe(address);
    expect(addressKey(address)).toBe(alice);
  });

  it('re-writes an address of any network with the wanted prefix', () => {
    for (const [, from] of written) for (const [prefix, to] of written) expect(parseAddress(from, prefix)).toBe(to);
  });

  it.each([
    ['empty', ''],
    ['a typo', '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQZ'],
    ['cut short', '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKut'],
    ['not base58', '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGK0tQY'],
    ['a 20-byte account', '0x' + 'ab'.repeat(20)],
    ['a public key in hex', '0x' + alice],
  ])('refuses %s', (_, text) => {
    expect(parseAddress(text, 0)).toBeNull();
  });
});
