// A JSON-RPC provider for the chain client over the back end's page networks:
// requests go out with `hub_send`, answers come back as `hub` events. Texts
// written before the network has started wait, in order, until it has.
import type { JsonRpcProvider } from 'polkadot-api';
import { invokeBackend, listenBackend } from '../backend';
import { chainLabels, isNetworkId } from './networks';

interface HubEvent {
  net: string;
  msg: string;
}

export type HubReach = 'starting' | 'ready' | 'unreachable';

/** How long a network may take to start before the screens say it can't be reached. */
export const HUB_START_WAIT_MS = 30_000;

const reach = new Map<string, HubReach>();
const retries = new Map<string, () => void>();
const watchers = new Set<() => void>();

function setReach(net: string, state: HubReach) {
  reach.set(net, state);
  watchers.forEach((w) => w());
}

export function hubReach(net: string): HubReach {
  return reach.get(net) ?? 'starting';
}

export function onHubReach(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

/** Asks the back end to start the network again after it didn't. */
export function retryHub(net: string): void {
  retries.get(net)?.();
}

export function hubUnreachableText(net: string): string {
  const label = isNetworkId(net) ? chainLabels[net] : net;
  return `Couldn't reach ${label} through this computer's light client.`;
}

export function hubProvider(net: string): JsonRpcProvider {
  return (onMessage) => {
    let live = true;
    let started = false;
    const waiting: string[] = [];
    let unlisten: (() => void) | undefined;

    const send = (text: string) => {
      // A refused send is dropped: the request then never answers.
      invokeBackend('hub_send', { net, msg: text }).catch(() => {});
    };

    const start = () => {
      if (!live || started) return;
      setReach(net, 'starting');
      let answered = false;
      const timer = setTimeout(() => {
        if (!answered && live) setReach(net, 'unreachable');
      }, HUB_START_WAIT_MS);
      invokeBackend('hub_start', { net }).then(
        () => {
          answered = true;
          clearTimeout(timer);
          if (!live || started) return;
          started = true;
          setReach(net, 'ready');
          for (const text of waiting.splice(0)) send(text);
        },
        () => {
          answered = true;
          clearTimeout(timer);
          if (live) setReach(net, 'unreachable');
        },
      );
    };
    retries.set(net, start);

    listenBackend<HubEvent>('hub', (event) => {
      if (!live || event?.net !== net || typeof event.msg !== 'string') return;
      let message;
      try {
        message = JSON.parse(event.msg);
      } catch {
        return;
      }
      onMessage(message);
    }).then(
      (stop) => {
        if (!live) return stop();
        unlisten = stop;
        start();
      },
      () => setReach(net, 'unreachable'),
    );

    return {
      send(message) {
        const text = JSON.stringify(message);
        if (started) send(text);
        else waiting.push(text);
      },
      disconnect() {
        live = false;
        unlisten?.();
        unlisten = undefined;
        if (retries.get(net) === start) retries.delete(net);
      },
    };
  };
}
