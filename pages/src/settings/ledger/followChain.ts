// Follows a public network's finalized blocks through the back end's page
// networks: one subscription over the network's light client, its
// notifications picked out of the `hub` events for that network.
import { invokeBackend, listenBackend } from '../../backend';

interface HubEvent {
  net: string;
  msg: string;
}

let nextId = 1;

/** Starts following; resolves with the function that stops. Failures go to `onError`. */
export async function followFinalized(
  net: string,
  onBlock: (block: number) => void,
  onError: (error: string) => void,
): Promise<() => void> {
  const requestId = `ledger-follow-${nextId++}`;
  let subscription: string | null = null;
  const unlisten = await listenBackend<HubEvent>('hub', (event) => {
    if (event.net !== net) return;
    let msg: { id?: unknown; result?: unknown; error?: { message?: unknown }; method?: unknown; params?: { subscription?: unknown; result?: { number?: unknown } } };
    try {
      msg = JSON.parse(event.msg);
    } catch {
      return;
    }
    if (msg.id === requestId) {
      if (msg.error) onError(typeof msg.error.message === 'string' ? msg.error.message : 'the network refused to follow');
      else if (typeof msg.result === 'string') subscription = msg.result;
      return;
    }
    if (msg.method !== 'chain_finalizedHead' || !msg.params) return;
    if (subscription !== null && msg.params.subscription !== subscription) return;
    const number = msg.params.result?.number;
    const block = typeof number === 'string' ? Number.parseInt(number, 16) : typeof number === 'number' ? number : NaN;
    if (Number.isFinite(block)) onBlock(block);
  });
  const stop = () => {
    unlisten();
    if (subscription !== null)
      void invokeBackend('hub_send', {
        net,
        msg: JSON.stringify({ id: `${requestId}-end`, jsonrpc: '2.0', method: 'chain_unsubscribeFinalizedHeads', params: [subscription] }),
      }).catch(() => {});
  };
  try {
    await invokeBackend('hub_start', { net });
    await invokeBackend('hub_send', {
      net,
      msg: JSON.stringify({ id: requestId, jsonrpc: '2.0', method: 'chain_subscribeFinalizedHeads', params: [] }),
    });
  } catch (e) {
    stop();
    throw e;
  }
  return stop;
}
