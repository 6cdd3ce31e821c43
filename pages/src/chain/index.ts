// Chain access for the modules: networks, amounts, the wallet account and the
// signing pipeline. Nothing here loads the chain libraries until it is used.
import type { ChainClient } from './client';

export {
  ACCOUNT_KEY,
  NO_KEY,
  WRONG_KEY,
  accountAddress,
  loadSigningKey,
  makeWords,
  onAccountChange,
  readWords,
  removeAccount,
  saveWords,
  storedPublicKey,
  testWords,
} from './account';
export { chainClient, chainProperties, estimateFee, propertiesFrom, type ChainClient, type ChainProperties, type UnsafeApi } from './client';
export { HUB_START_WAIT_MS, hubProvider, hubReach, onHubReach, retryHub, hubUnreachableText, type HubReach } from './hubProvider';
export {
  assetLocation,
  chainLabels,
  isNetworkId,
  nativeLocation,
  networkIds,
  signableChains,
  walletNetworks,
  type Location,
  type NetworkId,
  type WalletAsset,
  type WalletNetwork,
} from './networks';
export { dispatchErrorText } from './dispatchErrors';
export { bytesText } from './jsonText';
export { outsideAmount, parseOutsideJson } from './outsideJson';
export { formatUnits, parseUnits, plainUnits, shortAddress } from './units';
export { signAndSubmit } from './signing';
export type { SignRequest, SigningStage } from './pending';
export { useHubReach } from './useHubReach';
export { ChainReach } from './ChainReach';

/** The address tools (SS58), loaded on first use. */
export const addressTools = () => import('./address');

/** The chain's description of itself (pallets, calls, storage, constants), loaded on first use. */
export const runtimeInfo = (chain: ChainClient) => import('./runtimeInfo').then((m) => m.runtimeInfo(chain));
/** Final blocks decoded call by call, loaded on first use. */
export const blockTools = () => import('./blocks');
export type { DecodedBlock, DecodedEvent, DecodedExtrinsic } from './blocks';
export type { Builder, CallInfo, ConstantInfo, FieldInfo, LookupEntry, PalletInfo, RuntimeInfo, StorageInfo } from './runtimeInfo';
