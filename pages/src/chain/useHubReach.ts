import { useSyncExternalStore } from 'react';
import { hubReach, onHubReach, type HubReach } from './hubProvider';
import { inDesktopShell } from '../backend';

/** Whether the back end's light client has started the network; always "ready" outside the shell. */
export function useHubReach(net: string): HubReach {
  return useSyncExternalStore(onHubReach, () => (inDesktopShell() ? hubReach(net) : 'ready'));
}
