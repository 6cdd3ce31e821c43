// The console's chain: its client, its description of itself and its latest
// final block, following the chosen network until it changes.
import { useEffect, useState } from 'react';
import { chainClient, chainLabels, chainProperties, runtimeInfo, useSlowNotice, withinTime, type ChainClient, type ChainProperties, type NetworkId, type RuntimeInfo } from '../../src/plugin-api';

/** How long the chain may take to describe itself before the tab gives up in place. */
export const CONSOLE_WAIT_MS = 60_000;

/** What a console tab leads with when the light client's own words aren't plain. */
export const CHAIN_UNREAD = "This computer's light client couldn't read the chain. Try again in a moment.";

export const consoleStuckText = (net: NetworkId) =>
  `${chainLabels[net]} hasn't answered this computer's light client in a minute, so it can't be read right now.`;

/** What a console tab says while the chain is slow to describe itself. */
export const consoleSlowText = (net: NetworkId) =>
  `This computer's light client is still catching up with ${chainLabels[net]}. Still trying, for up to a minute…`;

/** How long one read (an account, a storage item) may take before it fails in place. */
export const READ_WAIT_MS = 60_000;
export const READ_STUCK = "The chain didn't answer this computer's light client in a minute. Try again in a moment.";
export const READ_SLOW = "The chain is slow to answer this computer's light client. Still trying, for up to a minute…";

export interface ConsoleChain {
  chain: ChainClient | null;
  info: RuntimeInfo | null;
  props: ChainProperties | null;
  final: { hash: string; number: number } | null;
  error: string | null;
  /** The wait has gone on long enough to say it is still trying. */
  slow: boolean;
}

const empty: Omit<ConsoleChain, 'slow'> = { chain: null, info: null, props: null, final: null, error: null };

export function useConsoleChain(net: NetworkId): ConsoleChain {
  const [state, setState] = useState(empty);
  const slow = useSlowNotice(!state.info && !state.error, net);
  useEffect(() => {
    let live = true;
    let stop = () => {};
    setState(empty);
    const reading = (async () => {
      const chain = await chainClient(net);
      if (!live) return;
      setState((s) => ({ ...s, chain }));
      const subscription = chain.client.finalizedBlock$.subscribe({
        next: (b) => live && setState((s) => ({ ...s, final: { hash: b.hash, number: b.number } })),
        error: () => {},
      });
      stop = () => subscription.unsubscribe();
      const [info, props] = await Promise.all([runtimeInfo(chain), chainProperties(chain)]);
      if (live) setState((s) => ({ ...s, info, props, error: null }));
    })();
    withinTime(reading, CONSOLE_WAIT_MS, consoleStuckText(net)).catch((e) => live && setState((s) => ({ ...s, error: e instanceof Error ? e.message : String(e) })));
    return () => {
      live = false;
      stop();
    };
  }, [net]);
  return { ...state, slow };
}
