// The member's conversations and the one on screen. Every change is saved;
// the first load is not written back.
import { useCallback, useEffect, useRef, useState } from 'react';
import { loadConversations, saveConversations, withTurn } from './conversations';
import type { AgentTurn, Conversation } from './types';

export function useConversations() {
  const [list, setList] = useState<Conversation[]>(loadConversations);
  // The panel opens on the newest; a new conversation has its id at once.
  const [currentId, setCurrentId] = useState<string>(() => list[0]?.id ?? crypto.randomUUID());
  const loaded = useRef(list);

  useEffect(() => {
    if (list !== loaded.current) saveConversations(list);
  }, [list]);

  const addTurn = useCallback((id: string, turn: AgentTurn) => setList((prev) => withTurn(prev, id, turn)), []);
  const startNew = useCallback(() => setCurrentId(crypto.randomUUID()), []);
  const remove = useCallback(
    (id: string) => {
      setList((prev) => prev.filter((c) => c.id !== id));
      if (id === currentId) setCurrentId(crypto.randomUUID());
    },
    [currentId],
  );

  const current = list.find((c) => c.id === currentId) ?? { id: currentId, at: 0, turns: [] };
  return { list, current, currentId, setCurrentId, addTurn, startNew, remove };
}
