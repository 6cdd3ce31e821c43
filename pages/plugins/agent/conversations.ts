// Past conversations, kept on this computer only: newest first, at most 50,
// each with its last 40 turns. An older build kept one conversation under
// another key; it is moved into the list once.
import { readDate, readJson, removeKey, writeJson } from '../../src/plugin-api';
import type { AgentTurn, Conversation } from './types';

export const CONVERSATIONS_KEY = 'vantle.agent.conversations.v1';
export const OLD_CONVERSATION_KEY = 'vantle.agent.v1';
export const MAX_CONVERSATIONS = 50;
export const MAX_TURNS = 40;
export const NOT_SENT = '(not sent)';

function readTurns(value: unknown): AgentTurn[] {
  if (!Array.isArray(value)) return [];
  return value.filter((t): t is AgentTurn => !!t && typeof t === 'object' && typeof (t as AgentTurn).q === 'string');
}

export function loadConversations(): Conversation[] {
  const stored = readJson(CONVERSATIONS_KEY);
  if (Array.isArray(stored)) {
    return stored
      .filter((c) => !!c && typeof c === 'object' && typeof (c as Conversation).id === 'string')
      .map((c: Conversation) => ({ id: c.id, at: typeof c.at === 'number' ? c.at : 0, turns: readTurns(c.turns) }))
      .filter((c) => c.turns.length > 0);
  }
  const old = readTurns(readJson(OLD_CONVERSATION_KEY));
  if (!old.length) return [];
  const last = old[old.length - 1].at;
  return [{ id: crypto.randomUUID(), at: typeof last === 'number' ? last : 0, turns: old }];
}

/** Keeps what fits and forgets the older single-conversation key. */
export function saveConversations(list: Conversation[]): void {
  const kept = list
    .filter((c) => c.turns.length > 0)
    .slice(0, MAX_CONVERSATIONS)
    .map((c) => ({ ...c, turns: c.turns.slice(-MAX_TURNS) }));
  writeJson(CONVERSATIONS_KEY, kept);
  removeKey(OLD_CONVERSATION_KEY);
}

/** Adds a turn to a conversation (made when it is new) and moves it to the front. */
export function withTurn(list: Conversation[], id: string, turn: AgentTurn, now = Date.now()): Conversation[] {
  const current = list.find((c) => c.id === id);
  const changed: Conversation = { id, at: now, turns: [...(current?.turns ?? []), turn] };
  return [changed, ...list.filter((c) => c.id !== id)];
}

export function conversationTitle(conversation: Conversation): string {
  const first = conversation.turns.find((t) => t.q && t.q !== NOT_SENT)?.q;
  if (!first) return 'A conversation';
  return first.length > 80 ? `${first.slice(0, 78)}…` : first;
}

const two = (n: number) => String(n).padStart(2, '0');
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "14:05" today, else "3 Mar", with the year when it is not this year. */
export function timeLabel(at: number, now = Date.now()): string {
  // A stored time that can't be read shows no label rather than "NaN".
  const d = readDate(at);
  if (!d) return '';
  const today = new Date(now);
  if (d.toDateString() === today.toDateString()) return `${two(d.getHours())}:${two(d.getMinutes())}`;
  const day = `${d.getDate()} ${MONTHS[d.getMonth()]}`;
  return d.getFullYear() === today.getFullYear() ? day : `${day} ${d.getFullYear()}`;
}

/** The turns sent as history: answered ones without an error, the last six. */
export function historyOf(turns: AgentTurn[]): { q: string; a: string }[] {
  return turns
    .filter((t) => t.a && !t.error)
    .slice(-6)
    .map(({ q, a }) => ({ q, a }));
}
