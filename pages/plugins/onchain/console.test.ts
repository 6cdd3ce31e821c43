import { beforeAll, describe, expect, it } from 'vitest';
import type { RuntimeInfo, UnsafeApi } from '../../src/plugin-api';
import { assetHubInfo, assetHubRuntime, type Runtime } from '../../src/test/assetHubRuntime';
import { buildCallData, startingValues } from './buildCall';
import { countOwners, communityAccount } from './recount';
import { readConstant, readStorage } from './stateRead';

const toHex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

let runtime: Runtime;
let info: RuntimeInfo;
beforeAll(() => {
  runtime = assetHubRuntime();
  info = assetHubInfo();
});

const callOf = (pallet: string, name: string) => info.pallets.find((p) => p.name === pallet)!.calls.find((c) => c.name === name)!;
const storageOf = (pallet: string, name: string) => info.pallets.find((p) => p.name === pallet)!.storage.find((s) => s.name === name)!;
const bob = 'FoQJpPyadYccjavVdTWxpxU7rUEaYhfLCPwXgkfD6Zat9QP';

describe('building a call from typed values', () => {
  it('encodes what the member typed exactly as the runtime would', () => {
    const transfer = callOf('Balances', 'transfer_keep_alive');
    expect(JSON.parse(startingValues(transfer))).toEqual({ dest: { type: 'Id', value: '' }, value: '0' });
    const bytes = buildCallData(info, 'Balances', transfer, JSON.stringify({ dest: { type: 'Id', value: bob }, value: '1500000000000' }));
    const expected = runtime.encodeCall({ type: 'Balances', value: { type: 'transfer_keep_alive', value: { dest: { type: 'Id', value: bob }, value: 1_500_000_000_000n } } });
    expect(toHex(bytes)).toBe(toHex(expected));
    expect(toHex(buildCallData(info, 'System', callOf('System', 'remark'), '{"remark": "hi"}'))).toBe(
      toHex(runtime.encodeCall({ type: 'System', value: { type: 'remark', value: { remark: new TextEncoder().encode('hi') } } })),
    );
  });

  it.each([
    ['not JSON', '{dest:', /^That isn't valid JSON: /],
    ['a value of the wrong type', '{"dest": {"type": "Id", "value": "x"}, "value": "-3"}', /^value: a whole number$/],
    ['an enum as text', '{"dest": "Id", "value": "1"}', /^dest: \{ "type": one of Id, Index, Raw, Address32, Address20 \}$/],
    ['an address the chain cannot read', '{"dest": {"type": "Id", "value": "nobody"}, "value": "1"}', /^The chain's description doesn't accept those values: /],
  ])('refuses %s', (_, text, error) => {
    expect(() => buildCallData(info, 'Balances', callOf('Balances', 'transfer_keep_alive'), text)).toThrow(error);
  });
});

describe("reading the chain's state", () => {
  const entries = (n: number) => Array.from({ length: n }, (_, i) => ({ keyArgs: [1984, `account${i}`], value: { balance: BigInt(i) } }));
  const fakeApi = (answer: unknown, asked: unknown[][]) =>
    ({
      query: {
        Assets: {
          Account: {
            getValue: async (...args: unknown[]) => (asked.push(args), answer),
            getEntries: async (...args: unknown[]) => (asked.push(args), answer),
          },
        },
      },
    }) as unknown as UnsafeApi;

  it('lists at most 50 entries under the keys given, and says how many more', async () => {
    const asked: unknown[][] = [];
    const answer = await readStorage(fakeApi(entries(53), asked), '0xat', 'Assets', storageOf('Assets', 'Account'), ['1984', '']);
    expect(asked).toEqual([[1984, { at: '0xat' }]]);
    expect('json' in answer && JSON.parse(answer.json)).toHaveLength(50);
    expect(answer).toMatchObject({ more: 3 });
  });

  it('reads one value when every key is given, and asks for a key before reading a whole map', async () => {
    const asked: unknown[][] = [];
    const one = await readStorage(fakeApi({ balance: 5n }, asked), '0xat', 'Assets', storageOf('Assets', 'Account'), ['"1984"', ` ${bob} `]);
    expect(asked).toEqual([[1984, bob, { at: '0xat' }]]);
    expect(one).toEqual({ json: JSON.stringify({ balance: '5' }, null, 2) });
    expect(await readStorage(fakeApi(null, []), '0xat', 'Assets', storageOf('Assets', 'Account'), ['', ''])).toEqual({
      note: "This keeps one value per key. Give the first key at least, so it doesn't read the whole map.",
    });
    await expect(readStorage(fakeApi(null, []), '0xat', 'Assets', storageOf('Assets', 'Account'), ['-1', ''])).rejects.toThrow('key 1: not below zero');
  });

  it('reads a constant from the description', () => {
    const ed = info.pallets.find((p) => p.name === 'Balances')!.constants.find((c) => c.name === 'ExistentialDeposit')!;
    expect(readConstant(info, 'Balances', ed)).toEqual({ json: '"3333333"' });
  });
});

describe('counting members on this computer', () => {
  const alice = 'HNZata7iMYWmk5RvZRTiAsSDhV8366zq2YGb3tLH5Upf74F';
  const aliceGeneric = '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY';

  it('leaves out the community account and counts an owner with two memberships once', async () => {
    const own = communityAccount(7);
    expect(own.slice(0, 24)).toBe(toHex(new TextEncoder().encode('modlkv/cmtys')));
    expect(own.slice(24, 28)).toBe('0700');
    expect(await countOwners([alice, aliceGeneric, bob, `0x${own}`, 'not an address'], 7)).toBe(3);
  });
});
