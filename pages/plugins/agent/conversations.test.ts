import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import {
  conversationTitle,
  CONVERSATIONS_KEY,
  historyOf,
  loadConversations,
  OLD_CONVERSATION_KEY,
  saveConversations,
  timeLabel,
  withTurn,
} from './conversations';
import type { AgentTurn, Conversation } from './types';
import { useConversations } from './useConversations';

const turn = (n: number, extra: Partial<AgentTurn> = {}): AgentTurn => ({ q: `question ${n}`, a: `answer ${n}`, at: n, ...extra });
const stored = () => JSON.parse(window.localStorage.getItem(CONVERSATIONS_KEY) ?? 'null') as Conversation[] | null;

describe('conversations', () => {
  it('keeps the newest 50 conversations and the last 40 turns of each across a reload', () => {
    let list: Conversation[] = [];
    for (let c = 1; c <= 51; c += 1) list = withTurn(list, `c${c}`, turn(c), c);
    for (let t = 2; t <= 41; t += 1) list = withTurn(list, 'c51', turn(t), 100 + t);
    saveConversations(list);

    const reloaded = loadConversations();
    expect(reloaded).toHaveLength(50);
    expect(reloaded[0].id).toBe('c51');
    expect(reloaded.at(-1)!.id).toBe('c2');
    expect(reloaded[0].turns).toHaveLength(40);
    expect(reloaded[0].turns[0].q).toBe('question 2');
    expect(reloaded[0].at).toBe(141);
  });

  it('moves the older single conversation into the list once, and removes it at the next save', () => {
    window.localStorage.setItem(OLD_CONVERSATION_KEY, JSON.stringify([turn(5), { a: 'no question' }, turn(9)]));
    const { result } = renderHook(() => useConversations());
    expect(result.current.list).toEqual([{ id: expect.any(String), at: 9, turns: [turn(5), turn(9)] }]);
    expect(result.current.current.turns).toHaveLength(2);
    // Opening the panel writes nothing.
    expect(window.localStorage.getItem(OLD_CONVERSATION_KEY)).not.toBeNull();
    expect(stored()).toBeNull();

    act(() => result.current.addTurn(result.current.currentId, turn(10)));
    expect(window.localStorage.getItem(OLD_CONVERSATION_KEY)).toBeNull();
    expect(stored()![0].turns.map((t) => t.at)).toEqual([5, 9, 10]);
  });

  it('drops stored entries without an id, turns without a question and conversations left empty', () => {
    window.localStorage.setItem(
      CONVERSATIONS_KEY,
      JSON.stringify([{ id: 'a', at: 'soon', turns: [turn(1), { q: 7 }] }, { at: 3, turns: [turn(2)] }, { id: 'b', turns: [{ a: 'x' }] }, null]),
    );
    window.localStorage.setItem(OLD_CONVERSATION_KEY, JSON.stringify([turn(4)]));
    expect(loadConversations()).toEqual([{ id: 'a', at: 0, turns: [turn(1)] }]);
  });

  it('starts a new conversation that is kept once it has a turn, and deleting the current one starts another', () => {
    window.localStorage.setItem(CONVERSATIONS_KEY, JSON.stringify([{ id: 'old', at: 1, turns: [turn(1)] }]));
    const { result } = renderHook(() => useConversations());
    expect(result.current.currentId).toBe('old');
    act(() => result.current.startNew());
    const fresh = result.current.currentId;
    expect(result.current.current.turns).toEqual([]);
    act(() => result.current.addTurn(fresh, turn(2)));
    expect(stored()!.map((c) => c.id)).toEqual([fresh, 'old']);
    act(() => result.current.remove(fresh));
    expect(result.current.currentId).not.toBe(fresh);
    expect(stored()!.map((c) => c.id)).toEqual(['old']);
  });

  it('sends at most six answered turns as history', () => {
    const turns = [...Array.from({ length: 8 }, (_, i) => turn(i)), turn(8, { a: '', error: 'cut off' }), turn(9, { a: '' })];
    expect(historyOf(turns)).toEqual([2, 3, 4, 5, 6, 7].map((n) => ({ q: `question ${n}`, a: `answer ${n}` })));
  });

  it.each([
    [[{ q: '(not sent)' }, { q: '' }, { q: 'Where are the minutes?' }], 'Where are the minutes?'],
    [[{ q: '(not sent)' }], 'A conversation'],
    [[{ q: 'x'.repeat(81) }], `${'x'.repeat(78)}…`],
    [[{ q: 'y'.repeat(80) }], 'y'.repeat(80)],
  ])('titles a conversation', (turns, title) => {
    expect(conversationTitle({ id: 'c', at: 0, turns: turns.map((t) => ({ a: '', at: 0, ...t })) })).toBe(title);
  });

  it('labels times today, this year and earlier', () => {
    const now = new Date(2026, 11, 13, 16, 30).getTime();
    expect(timeLabel(new Date(2026, 11, 13, 9, 5).getTime(), now)).toBe('09:05');
    expect(timeLabel(new Date(2026, 2, 3, 9, 5).getTime(), now)).toBe('3 Mar');
    expect(timeLabel(new Date(2025, 11, 13, 9, 5).getTime(), now)).toBe('13 Dec 2025');
    expect(timeLabel(Number.NaN, now)).toBe('');
    expect(timeLabel('soon' as unknown as number, now)).toBe('');
  });
});
