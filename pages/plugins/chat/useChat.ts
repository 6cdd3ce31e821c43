import { useSyncExternalStore } from 'react';
import { chat, type ChatState } from './controller';

/** The chat connection's state, re-rendered on every change. */
export function useChat(): ChatState {
  return useSyncExternalStore(chat.subscribe, () => chat.state);
}

/** One part of the chat state, re-rendered only when that part changes (not on every message). */
export function useChatPart<K extends keyof ChatState>(key: K): ChatState[K] {
  return useSyncExternalStore(chat.subscribe, () => chat.state[key]);
}
