// What a chain says about itself: its metadata at the latest final block, read
// into pallets, calls, storage items and constants with their types. This file
// pulls in the metadata libraries, so it is only loaded with import().
import { getDynamicBuilder, getLookupFn, type LookupEntry, type MetadataLookup } from '@polkadot-api/metadata-builders';
import { decAnyMetadata, unifyMetadata, type UnifiedMetadata } from '@polkadot-api/substrate-bindings';
import type { ChainClient } from './client';

export type { LookupEntry } from '@polkadot-api/metadata-builders';
export type Builder = ReturnType<typeof getDynamicBuilder>;

export interface FieldInfo {
  name: string;
  type: LookupEntry;
  docs: string[];
}

export interface CallInfo {
  name: string;
  docs: string[];
  fields: FieldInfo[];
}

export interface StorageInfo {
  name: string;
  docs: string[];
  keys: LookupEntry[];
  value: LookupEntry;
}

export interface ConstantInfo {
  name: string;
  docs: string[];
  type: LookupEntry;
}

export interface PalletInfo {
  name: string;
  calls: CallInfo[];
  storage: StorageInfo[];
  constants: ConstantInfo[];
}

export interface RuntimeInfo {
  block: { hash: string; number: number };
  metadata: UnifiedMetadata;
  lookup: MetadataLookup;
  builder: Builder;
  specName: string | null;
  specVersion: number | null;
  pallets: PalletInfo[];
}

function callsOf(lookup: MetadataLookup, typeId: number | undefined): CallInfo[] {
  if (typeId === undefined) return [];
  const entry = lookup(typeId);
  if (entry.type !== 'enum') return [];
  return Object.entries(entry.value)
    .sort(([, a], [, b]) => a.idx - b.idx)
    .map(([name, variant]) => {
      let fields: FieldInfo[] = [];
      if (variant.type === 'struct')
        fields = Object.entries(variant.value).map(([field, type]) => ({ name: field, type, docs: variant.innerDocs[field] ?? [] }));
      else if (variant.type === 'tuple') fields = variant.value.map((type, i) => ({ name: String(i), type, docs: variant.innerDocs[i] ?? [] }));
      else if (variant.type === 'lookupEntry') fields = [{ name: '0', type: variant.value, docs: [] }];
      else if (variant.type === 'array') fields = [{ name: '0', type: { ...variant, id: -1 } as LookupEntry, docs: [] }];
      return { name, docs: entry.innerDocs[name] ?? [], fields };
    });
}

function storageOf(lookup: MetadataLookup, pallet: UnifiedMetadata['pallets'][number]): StorageInfo[] {
  return (pallet.storage?.items ?? []).map((item) => {
    if (item.type.tag === 'plain') return { name: item.name, docs: item.docs, keys: [], value: lookup(item.type.value) };
    const { hashers, key, value } = item.type.value;
    const keyType = lookup(key);
    const keys = hashers.length === 1 ? [keyType] : keyType.type === 'tuple' ? keyType.value : [keyType];
    return { name: item.name, docs: item.docs, keys, value: lookup(value) };
  });
}

function version(builder: Builder, metadata: UnifiedMetadata): { specName: string | null; specVersion: number | null } {
  try {
    const constant = metadata.pallets.find((p) => p.name === 'System')?.constants.find((c) => c.name === 'Version');
    if (!constant) return { specName: null, specVersion: null };
    const v = builder.buildConstant('System', 'Version').dec(constant.value) as { spec_name?: unknown; spec_version?: unknown };
    return {
      specName: typeof v.spec_name === 'string' ? v.spec_name : null,
      specVersion: typeof v.spec_version === 'number' ? v.spec_version : null,
    };
  } catch {
    return { specName: null, specVersion: null };
  }
}

/** The runtime description of decoded metadata (versions 14 to 16), read at the given block. */
export function describeRuntime(metadataBytes: Uint8Array | string, block: { hash: string; number: number }): RuntimeInfo {
  const metadata = unifyMetadata(decAnyMetadata(metadataBytes));
  const lookup = getLookupFn(metadata);
  const builder = getDynamicBuilder(lookup);
  const pallets = metadata.pallets
    .map((p) => ({ name: p.name, calls: callsOf(lookup, p.calls?.type), storage: storageOf(lookup, p), constants: p.constants.map((c) => ({ name: c.name, docs: c.docs, type: lookup(c.type) })) }))
    .sort((a, b) => a.name.localeCompare(b.name));
  return { block, metadata, lookup, builder, ...version(builder, metadata), pallets };
}

const described = new WeakMap<ChainClient, Promise<RuntimeInfo>>();

/** The chain's runtime description at its latest final block; kept for the page's life, a failed read is not. */
export function runtimeInfo(chain: ChainClient): Promise<RuntimeInfo> {
  let info = described.get(chain);
  if (!info) {
    info = (async () => {
      const block = await chain.client.getFinalizedBlock();
      const bytes = await chain.client.getMetadata(block.hash);
      return describeRuntime(bytes, { hash: block.hash, number: block.number });
    })();
    described.set(chain, info);
    info.catch(() => described.delete(chain));
  }
  return info;
}
