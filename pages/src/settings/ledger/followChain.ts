// Follows a public network's finalized blocks through the page's one chain
// client for that network, which reaches the back end's light client.
import { chainClient, hubReach, hubUnreachableText, isNetworkId, onHubReach, retryHub, type ChainClient } from '../../chain';

/** Starts following; resolves with the function that stops. Failures go to `onError`. */
export async function followFinalized(
  net: string,
  onBlock: (block: number) => void,
  onError: (error: string) => void,
  open: (net: 'kreivo' | 'kusama' | 'paseo') => Promise<ChainClient> = chainClient,
): Promise<() => void> {
  if (!isNetworkId(net)) throw new Error(`no network called ${net}`);
  // A start that was refused before is tried again when the member asks.
  if (hubReach(net) === 'unreachable') retryHub(net);
  const watch = () => {
    if (hubReach(net) === 'unreachable') onError(hubUnreachableText(net));
  };
  const unwatch = onHubReach(watch);
  let chain: ChainClient;
  try {
    chain = await open(net);
  } catch (e) {
    unwatch();
    throw e;
  }
  const subscription = chain.client.finalizedBlock$.subscribe({
    next: (block) => onBlock(block.number),
    error: (e: unknown) => onError(e instanceof Error ? e.message : String(e)),
  });
  watch();
  return () => {
    unwatch();
    subscription.unsubscribe();
  };
}
