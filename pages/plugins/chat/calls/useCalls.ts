import { useSyncExternalStore } from 'react';
import { calls, type CallsState } from './controller';

/** The calls' state, re-rendered on every change. */
export function useCalls(): CallsState {
  return useSyncExternalStore(calls.subscribe, () => calls.state);
}
