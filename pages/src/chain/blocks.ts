// Final blocks decoded call by call from the chain's own description of
// itself. Loaded with import(), as it pulls in the chain bindings.
import { Struct, Tuple, u8, type Codec } from '@polkadot-api/substrate-bindings';
import type { ChainClient } from './client';
import { toJson } from './jsonText';
import type { RuntimeInfo } from './runtimeInfo';

export type DecodedExtrinsic = { index: number; name: string; signer: string | null; args: unknown } | { index: number; error: string };

export interface DecodedEvent {
  phase: string;
  name: string;
  data: unknown;
}

export interface DecodedBlock {
  hash: string;
  number: number;
  extrinsics: DecodedExtrinsic[];
  events: DecodedEvent[];
}

type Description = Pick<RuntimeInfo, 'metadata' | 'lookup' | 'builder'>;

/** The bytes a SCALE compact length takes, from its first byte. */
function compactLength(first: number): number {
  const mode = first & 3;
  return mode === 0 ? 1 : mode === 1 ? 2 : mode === 2 ? 4 : (first >> 2) + 5;
}

/** The address and signature types of signed extrinsics, wherever this metadata version keeps them. */
function signedTypes(metadata: RuntimeInfo['metadata']): { address: number; signature: number } | null {
  const ex = metadata.extrinsic as { type?: number; address?: number; signature?: number };
  if (typeof ex.address === 'number' && typeof ex.signature === 'number') return { address: ex.address, signature: ex.signature };
  if (typeof ex.type !== 'number') return null;
  const params = metadata.lookup[ex.type]?.params ?? [];
  const address = params.find((p) => p.name === 'Address')?.type;
  const signature = params.find((p) => p.name === 'Signature')?.type;
  return address === undefined || signature === undefined ? null : { address, signature };
}

function extensionsCodec(info: Description, version: number): Codec<unknown[]> {
  const list = info.metadata.extrinsic.extensionsByVersion[version];
  if (!list) throw new Error(`this chain's metadata doesn't describe extensions of version ${version}`);
  return Tuple(...list.map((e) => info.builder.buildDefinition(e.type))) as unknown as Codec<unknown[]>;
}

function signerText(address: unknown): string {
  if (typeof address === 'string') return address;
  if (address && typeof address === 'object' && typeof (address as { value?: unknown }).value === 'string') return (address as { value: string }).value;
  return toJson(address);
}

interface Call {
  type: string;
  value: { type: string; value?: unknown };
}

/** One extrinsic of a block body: its call and who signed it, or why it couldn't be read. */
export function decodeExtrinsic(bytes: Uint8Array, index: number, info: Description): DecodedExtrinsic {
  try {
    if (bytes.length === 0) throw new Error('it is empty');
    const body = bytes.slice(compactLength(bytes[0]));
    if (body.length === 0) throw new Error('it is empty');
    const version = body[0] & 0x3f;
    const kind = body[0] >> 6;
    const rest = body.slice(1);
    if (info.lookup.call === null) throw new Error("this chain's metadata doesn't describe its calls");
    const call = info.builder.buildDefinition(info.lookup.call) as Codec<Call>;

    let decoded: { call: Call; signer: string | null };
    if (kind === 2 && version === 4) {
      const types = signedTypes(info.metadata);
      if (!types) throw new Error("this chain's metadata doesn't describe signed calls");
      const signed = Struct({
        address: info.builder.buildDefinition(types.address),
        signature: info.builder.buildDefinition(types.signature),
        extensions: extensionsCodec(info, 0),
        call,
      });
      const d = signed.dec(rest);
      decoded = { call: d.call, signer: signerText(d.address) };
    } else if (kind === 1 && version === 5) {
      const extVersion = u8.dec(rest);
      const general = Struct({ extensions: extensionsCodec(info, extVersion), call });
      decoded = { call: general.dec(rest.slice(1)).call, signer: null };
    } else if (kind === 0 && (version === 4 || version === 5)) {
      decoded = { call: call.dec(rest), signer: null };
    } else {
      throw new Error(`extrinsic version ${version} of kind ${kind} isn't one this app reads`);
    }
    return { index, name: `${decoded.call.type}.${decoded.call.value.type}`, signer: decoded.signer, args: decoded.call.value.value };
  } catch (e) {
    return { index, error: e instanceof Error ? e.message : String(e) };
  }
}

/** "ApplyExtrinsic" reads as the call it belongs to; any other phase as plain words. */
export function phaseText(phase: { type?: string; value?: unknown } | undefined): string {
  if (!phase?.type) return 'unknown';
  if (phase.type === 'ApplyExtrinsic') return `call ${String(phase.value)}`;
  return phase.type
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .toLowerCase();
}

interface RawEvent {
  phase?: { type?: string; value?: unknown };
  event?: { type?: string; value?: { type?: string; value?: unknown } };
}

export function readEvents(raw: unknown): DecodedEvent[] {
  if (!Array.isArray(raw)) return [];
  return (raw as RawEvent[]).map((e) => ({
    phase: phaseText(e.phase),
    name: `${e.event?.type ?? '?'}.${e.event?.value?.type ?? '?'}`,
    data: e.event?.value?.value,
  }));
}

/** A final block, every call and event in it decoded; events are none when they can't be read. */
export async function decodeBlock(chain: ChainClient, info: Description, block: { hash: string; number: number }): Promise<DecodedBlock> {
  const body = await chain.client.getBlockBody(block.hash);
  let events: DecodedEvent[] = [];
  try {
    events = readEvents(await chain.api.query.System.Events.getValue({ at: block.hash }));
  } catch {
    events = [];
  }
  return { hash: block.hash, number: block.number, extrinsics: body.map((bytes, i) => decodeExtrinsic(bytes, i, info)), events };
}
