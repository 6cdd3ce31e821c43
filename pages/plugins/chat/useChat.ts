import { useSyncExternalStore } from 'react';
import { chat, type ChatState } from './controller';

/** The chat connection's state, re-rendered on every change. */
export function useChat(): ChatState {
  return useSyncExternalStore(chat.subscribe, () => chat.state);
}
