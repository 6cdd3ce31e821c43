import { beforeAll, describe, expect, it } from 'vitest';
import { Tuple, compact, type Codec } from '@polkadot-api/substrate-bindings';
import { blockTools, type RuntimeInfo } from '../../src/plugin-api';
import { assetHubInfo } from '../../src/test/assetHubRuntime';
import { defaultValue, shownValue, toChainValue } from './values';

let info: RuntimeInfo;
let tools: Awaited<ReturnType<typeof blockTools>>;
beforeAll(async () => {
  info = assetHubInfo();
  tools = await blockTools();
});

const alice = 'HNZata7iMYWmk5RvZRTiAsSDhV8366zq2YGb3tLH5Upf74F';
const remark = { type: 'System', value: { type: 'remark', value: { remark: new TextEncoder().encode('hello') } } };

/** Every extension of version 0 at its starting value, as the chain's codecs write them. */
function extensions(): Uint8Array {
  const list = info.metadata.extrinsic.extensionsByVersion[0];
  const codec = Tuple(...list.map((e) => info.builder.buildDefinition(e.type))) as unknown as Codec<unknown[]>;
  return codec.enc(list.map((e) => toChainValue(info.lookup(e.type), defaultValue(info.lookup(e.type)), e.identifier)));
}

function extrinsic(head: number[], ...parts: Uint8Array[]): Uint8Array {
  const body = new Uint8Array([...head, ...parts.flatMap((p) => [...p])]);
  return new Uint8Array([...compact.enc(body.length), ...body]);
}

const callBytes = () => info.builder.buildDefinition(info.lookup.call!).enc(remark);

describe('decoding the calls of a block', () => {
  it('reads a signed call of version 4 with its signer', () => {
    const ex = info.metadata.lookup[(info.metadata.extrinsic as { type: number }).type].params;
    const address = info.builder.buildDefinition(ex.find((p) => p.name === 'Address')!.type!);
    const signature = info.builder.buildDefinition(ex.find((p) => p.name === 'Signature')!.type!);
    const bytes = extrinsic([0x84], address.enc({ type: 'Id', value: alice }), signature.enc({ type: 'Sr25519', value: `0x${'00'.repeat(64)}` }), extensions(), callBytes());
    const decoded = tools.decodeExtrinsic(bytes, 3, info);
    expect(decoded).toMatchObject({ index: 3, name: 'System.remark', signer: alice });
    expect(shownValue('args' in decoded && decoded.args)).toEqual({ remark: 'hello' });
  });

  it.each([
    ['a general call of version 5', [0x45, 0], true],
    ['a bare call of version 4', [0x04], false],
    ['a bare call of version 5', [0x05], false],
  ])('reads %s', (_, head, withExtensions) => {
    const bytes = withExtensions ? extrinsic(head as number[], extensions(), callBytes()) : extrinsic(head as number[], callBytes());
    expect(tools.decodeExtrinsic(bytes, 0, info)).toMatchObject({ index: 0, name: 'System.remark', signer: null });
  });

  it.each([
    ['an unknown version', extrinsic([0x86], new Uint8Array(4)), "extrinsic version 6 of kind 2 isn't one this app reads"],
    ['extensions of a version the chain lacks', extrinsic([0x45, 9], new Uint8Array(4)), "this chain's metadata doesn't describe extensions of version 9"],
    ['an empty body', new Uint8Array([0]), 'it is empty'],
  ])('says why it cannot read %s', (_, bytes, error) => {
    expect(tools.decodeExtrinsic(bytes, 2, info)).toEqual({ index: 2, error });
  });

  it('names event phases in words', () => {
    const events = tools.readEvents([
      { phase: { type: 'ApplyExtrinsic', value: 1 }, event: { type: 'System', value: { type: 'ExtrinsicSuccess', value: { weight: 1n } } } },
      { phase: { type: 'Finalization' }, event: { type: 'Balances', value: { type: 'Deposit' } } },
    ]);
    expect(events.map((e) => `${e.phase}: ${e.name}`)).toEqual(['call 1: System.ExtrinsicSuccess', 'finalization: Balances.Deposit']);
    expect(tools.readEvents(undefined)).toEqual([]);
  });
});
