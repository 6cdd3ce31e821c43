// A real Asset Hub runtime's description, for tests: the Rococo Asset Hub
// specification carries its runtime in the raw genesis, and the runtime tells
// its own metadata. Reading it takes a few seconds, so do it once per file.
import { getMetadataFromRuntime } from '@polkadot-api/wasm-executor/node';
import { decAnyMetadata, unifyMetadata, type UnifiedMetadata } from '@polkadot-api/substrate-bindings';
import { getDynamicBuilder, getLookupFn } from '@polkadot-api/metadata-builders';
import { describeRuntime, type RuntimeInfo } from '../chain/runtimeInfo';
// The specification is installed once for the test fakes; it is not part of the pages.
import { chainSpec } from '../../../tests/fakes/node_modules/@substrate/connect-known-chains/dist/esm/specs/rococo_v2_2_asset_hub.js';

export interface Runtime {
  metadata: UnifiedMetadata;
  metadataBytes: string;
  /** Encodes a call of this runtime: {type: pallet, value: {type: call, value: args}}. */
  encodeCall(call: unknown): Uint8Array;
  /** Decodes call bytes the way the chain client does. */
  decodeCall(bytes: Uint8Array): { type: string; value: { type: string; value?: unknown } };
}

let loaded: Runtime | undefined;

export function assetHubRuntime(): Runtime {
  if (loaded) return loaded;
  const spec = JSON.parse(chainSpec);
  const metadataBytes = getMetadataFromRuntime(spec.genesis.raw.top['0x3a636f6465']);
  const metadata = unifyMetadata(decAnyMetadata(metadataBytes));
  const lookup = getLookupFn(metadata);
  const codec = getDynamicBuilder(lookup).buildDefinition(lookup.call!);
  loaded = { metadata, metadataBytes, encodeCall: (call) => codec.enc(call), decodeCall: (bytes) => codec.dec(bytes) };
  return loaded;
}

/** The same runtime as the pages' own description of it, read at a made-up block. */
export function assetHubInfo(block = { hash: '0x01', number: 1 }): RuntimeInfo {
  return describeRuntime(assetHubRuntime().metadataBytes, block);
}
