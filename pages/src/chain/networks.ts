// The public networks the pages reach, and what the wallet needs to know of
// each. Only the test network can be signed on in this build.

export type NetworkId = 'paseo' | 'kusama' | 'kreivo';

export const networkIds: NetworkId[] = ['paseo', 'kusama', 'kreivo'];

/** How signing texts name each network. */
export const chainLabels: Record<NetworkId, string> = {
  paseo: 'Asset Hub, test network',
  kusama: 'Asset Hub (KSM)',
  kreivo: 'Kreivo',
};

export const signableChains: readonly string[] = ['paseo'];

export const isNetworkId = (id: string): id is NetworkId => (networkIds as string[]).includes(id);

export interface Token {
  symbol: string;
  decimals: number;
}

export interface WalletAsset extends Token {
  assetId: number;
}

export interface WalletNetwork {
  id: 'paseo' | 'kusama';
  label: string;
  ss58: number;
  native: Token;
  qusd: WalletAsset;
  assets: WalletAsset[];
  /** The explorer page of one call: block number and index in the block. */
  explorer(block: number, index: number): string;
}

const explorerLink = (base: string) => (block: number, index: number) => `${base}/extrinsic/${block}-${index}`;

export const walletNetworks: Record<'paseo' | 'kusama', WalletNetwork> = {
  paseo: {
    id: 'paseo',
    label: 'Test money',
    ss58: 0,
    native: { symbol: 'PAS', decimals: 10 },
    qusd: { symbol: 'qUSD', decimals: 6, assetId: 50001039 },
    assets: [
      { symbol: 'qUSD', decimals: 6, assetId: 50001039 },
      { symbol: 'OVT', decimals: 10, assetId: 50001041 },
    ],
    explorer: explorerLink('https://assethub-paseo.subscan.io'),
  },
  kusama: {
    id: 'kusama',
    label: 'KSM',
    ss58: 2,
    native: { symbol: 'KSM', decimals: 12 },
    qusd: { symbol: 'qUSD', decimals: 6, assetId: 50000002 },
    assets: [{ symbol: 'qUSD', decimals: 6, assetId: 50000002 }],
    explorer: explorerLink('https://assethub-kusama.subscan.io'),
  },
};

/** Public endpoints, used only outside the desktop shell (a preview). */
export const publicEndpoints: Record<NetworkId, string[]> = {
  paseo: ['wss://asset-hub-paseo-rpc.n.dwellir.com', 'wss://sys.ibp.network/asset-hub-paseo'],
  kusama: ['wss://kusama-asset-hub-rpc.polkadot.io', 'wss://sys.ibp.network/asset-hub-kusama'],
  kreivo: ['wss://kreivo.io'],
};

/** Asset locations, as the pools and the fee payment name them. */
export type Location = {
  parents: number;
  interior: { type: string; value?: unknown };
};

export const nativeLocation = (): Location => ({ parents: 1, interior: { type: 'Here' } });

export const assetLocation = (assetId: number | bigint): Location => ({
  parents: 0,
  interior: {
    type: 'X2',
    value: [
      { type: 'PalletInstance', value: 50 },
      { type: 'GeneralIndex', value: BigInt(assetId) },
    ],
  },
});
