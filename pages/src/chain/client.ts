// One chain client per network for the page's life. Inside the desktop shell
// it talks to the back end's light client; outside it, as a preview only, to a
// public endpoint. The client library loads with the first client.
import type { PolkadotClient, Transaction, TypedApi } from 'polkadot-api';
import { inDesktopShell } from '../backend';
import { fromHex, toHex } from './hex';
import { hubProvider } from './hubProvider';
import { publicEndpoints, type NetworkId } from './networks';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type UnsafeApi = TypedApi<any, false>;

export interface ChainClient {
  net: NetworkId;
  client: PolkadotClient;
  api: UnsafeApi;
}

export interface ChainProperties {
  tokenSymbol: string;
  tokenDecimals: number;
  ss58Format: number;
}

/**
 * A test build may point the test network's client at a local chain; a
 * release build has no such setting, and this is always undefined there.
 */
function localChainSocket(net: NetworkId): string | undefined {
  if (import.meta.env.MODE !== 'test' || net !== 'paseo') return undefined;
  return import.meta.env.VITE_TEST_PASEO_WS || undefined;
}

const clients = new Map<NetworkId, Promise<ChainClient>>();

export function chainClient(net: NetworkId): Promise<ChainClient> {
  let made = clients.get(net);
  if (!made) {
    made = open(net);
    clients.set(net, made);
    made.catch(() => clients.delete(net));
  }
  return made;
}

async function open(net: NetworkId): Promise<ChainClient> {
  const { createClient } = await import('polkadot-api');
  const socket = localChainSocket(net);
  const provider =
    socket || !inDesktopShell()
      ? (await import('polkadot-api/ws')).getWsProvider(socket ?? publicEndpoints[net])
      : hubProvider(net);
  const client = createClient(provider);
  return { net, client, api: client.getUnsafeApi() };
}

const first = <T>(value: unknown, fallback: T, ok: (v: unknown) => v is T): T => {
  const v = Array.isArray(value) ? value[0] : value;
  return ok(v) ? v : fallback;
};
const isText = (v: unknown): v is string => typeof v === 'string' && v.length > 0;
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

/** Reads token symbol, decimals and address prefix from the chain specification's properties. */
export function propertiesFrom(properties: unknown): ChainProperties {
  const p = (properties && typeof properties === 'object' ? properties : {}) as Record<string, unknown>;
  return {
    tokenSymbol: first(p.tokenSymbol, 'units', isText),
    tokenDecimals: first(p.tokenDecimals, 12, isCount),
    ss58Format: first(p.ss58Format, 42, isCount),
  };
}

const properties = new WeakMap<ChainClient, Promise<ChainProperties>>();

export function chainProperties(chain: ChainClient): Promise<ChainProperties> {
  let p = properties.get(chain);
  if (!p) {
    p = chain.client.getChainSpecData().then((data) => propertiesFrom(data.properties));
    properties.set(chain, p);
    p.catch(() => properties.delete(chain));
  }
  return p;
}

/** The network fee a call would cost this address, in the chain's smallest unit. */
export async function estimateFee(chain: ChainClient, tx: Transaction, from: string, feeAsset?: unknown): Promise<bigint> {
  const { getFakeTxCreator } = await import('polkadot-api/tx-creator');
  const creator = getFakeTxCreator(from);
  const options = feeAsset ? { asset: feeAsset } : {};
  try {
    return await tx.getEstimatedFees(creator, options);
  } catch (first) {
    // A runtime whose metadata doesn't describe its runtime calls (metadata
    // v14) can't be priced through the typed call: ask it directly.
    let signed: Uint8Array;
    try {
      signed = await tx.create(creator, options);
    } catch {
      throw first;
    }
    const args = new Uint8Array(signed.length + 4);
    args.set(signed);
    new DataView(args.buffer).setUint32(signed.length, signed.length, true);
    const answer = await chain.client._request<string>('state_call', ['TransactionPaymentApi_query_info', toHex(args, true)]);
    return partialFee(answer);
  }
}

/** The fee of a payment-info answer: its last 16 bytes, little-endian, whatever the weight's form before them. */
export function partialFee(answer: string): bigint {
  const bytes = fromHex(answer);
  if (bytes.length < 17) throw new Error('the chain gave no price');
  let fee = 0n;
  for (let i = bytes.length - 1; i >= bytes.length - 16; i--) fee = fee * 256n + BigInt(bytes[i]);
  return fee;
}
