// What the account did, newest first, kept on this computer.

export interface HistoryEntry {
  kind: 'swap' | 'send';
  net: string;
  at: string;
  from: 'native' | 'qusd';
  amountIn: string;
  amountOut: string;
  block: string;
  index: number;
  asset?: number;
  to?: string;
}

export const HISTORY_KEY = 'vantle.swap.history.v1';
const LIMIT = 50;

export function readHistory(): HistoryEntry[] {
  try {
    const list = JSON.parse(window.localStorage.getItem(HISTORY_KEY) ?? '[]');
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export function addHistory(entry: HistoryEntry): HistoryEntry[] {
  const list = [entry, ...readHistory()].slice(0, LIMIT);
  window.localStorage.setItem(HISTORY_KEY, JSON.stringify(list));
  return list;
}
