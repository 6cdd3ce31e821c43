// Asking: one question at a time, answered by the local engine when the
// member chose it and Claude Code is here, else by the group engine. A stop,
// or leaving the panel, aborts the question and adds nothing.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { Identity } from '../../src/plugin-api';
import { historyOf, NOT_SENT } from './conversations';
import { askGroupAgent } from './group';
import { looksLikeKey } from './keys';
import { askClaudeAgent } from './local';
import { canAsk } from './setup';
import type { AgentState, AgentTurn, Conversation } from './types';

export const KEY_REFUSED =
  "That looks like a key, so I didn't send it. Save keys in Settings, where they go into this computer's secure store.";

export interface Pending {
  q: string;
  /** The live text: raw for the group engine, streamed pieces for the local one. */
  text: string;
  waited: number;
  local: boolean;
}

interface Options {
  identity: Identity;
  current: Conversation;
  addTurn(id: string, turn: AgentTurn): void;
  local: boolean;
  state: AgentState;
  known(id: string): boolean;
  input: RefObject<HTMLTextAreaElement | null>;
}

export function useAsk({ identity, current, addTurn, local, state, known, input }: Options) {
  const [pending, setPending] = useState<Pending | null>(null);
  const [text, setText] = useState('');
  const running = useRef<AbortController | null>(null);

  useEffect(() => () => running.current?.abort(), []);

  const ask = useCallback(
    async (asked: string) => {
      const q = asked.trim();
      if (!q || running.current || !canAsk(identity)) return;
      const conversation = current.id;
      if (looksLikeKey(q)) {
        setText('');
        addTurn(conversation, { q: NOT_SENT, a: '', actions: ['settings'], error: KEY_REFUSED, at: Date.now() });
        return;
      }
      setText('');
      setPending({ q, text: '', waited: 0, local });
      const controller = new AbortController();
      running.current = controller;
      const question = { q, session: identity.session!, history: historyOf(current.turns), state, signal: controller.signal };
      const change = (f: (p: Pending) => Pending) => setPending((p) => (p && running.current === controller ? f(p) : p));
      try {
        const turn = local
          ? await askClaudeAgent(question, known, (piece) => change((p) => ({ ...p, text: p.text + piece })))
          : await askGroupAgent(question, {
              onWaiting: (waited) => change((p) => ({ ...p, waited })),
              onText: (live) => change((p) => ({ ...p, text: live })),
            });
        if (!controller.signal.aborted) addTurn(conversation, turn);
      } catch {
        // Stopped: nothing is added.
      } finally {
        if (running.current === controller) {
          running.current = null;
          setPending(null);
          input.current?.focus();
        }
      }
    },
    [identity, current, addTurn, local, state, known, input],
  );

  const stop = useCallback(() => running.current?.abort(), []);

  return { pending, text, setText, ask, stop };
}
