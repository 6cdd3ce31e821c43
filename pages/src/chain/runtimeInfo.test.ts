// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { assetHubRuntime } from '../test/assetHubRuntime';
import { describeRuntime } from './runtimeInfo';

describe("a chain's description of itself", () => {
  const info = describeRuntime(assetHubRuntime().metadataBytes, { hash: '0xab', number: 7 });
  const pallet = (name: string) => info.pallets.find((p) => p.name === name)!;

  it('names the runtime and lists its pallets by name', () => {
    expect([info.specName, info.specVersion, info.block.number, info.metadata.version]).toEqual(['statemine', 900, 7, 14]);
    const names = info.pallets.map((p) => p.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b)));
    expect(names).toContain('Assets');
  });

  it('reads calls with their fields, storage with its keys and constants with their types', () => {
    const transfer = pallet('Balances').calls.find((c) => c.name === 'transfer_keep_alive')!;
    expect(transfer.fields.map((f) => [f.name, f.type.type])).toEqual([
      ['dest', 'enum'],
      ['value', 'compact'],
    ]);
    expect(transfer.docs.join(' ')).toMatch(/transfer/i);
    const storage = (p: string, s: string) => pallet(p).storage.find((i) => i.name === s)!;
    expect(storage('System', 'Account').keys.map((k) => k.type)).toEqual(['AccountId32']);
    expect(storage('Assets', 'Account').keys.map((k) => k.type)).toEqual(['primitive', 'AccountId32']);
    expect(storage('System', 'Number').keys).toEqual([]);
    expect(pallet('Balances').constants.find((c) => c.name === 'ExistentialDeposit')!.type).toMatchObject({ type: 'primitive', value: 'u128' });
  });
});
