// Which plugins the rail shows, and in what order.
import { readJson, removeKey, writeJson } from '../edition/storage';
import type { VantlePlugin } from '../registry/types';

export const ORDER_KEY = 'vantle.rail.order.v1';

export interface Visibility {
  consoleSignedIn: boolean;
  consoleRole?: string;
  /** The access grid's level for the member, when the collective has one. */
  accessLevel?: (id: string) => string | undefined;
}

export function visibleIds(installed: string[], v: Visibility = { consoleSignedIn: false }): string[] {
  return installed.filter((id) => {
    if ((id === 'operations' || id === 'files') && !v.consoleSignedIn) return false;
    if (id === 'files' && v.consoleRole === 'investor') return false;
    return v.accessLevel?.(id) !== 'none';
  });
}

export function readOrder(): string[] | null {
  const stored = readJson(ORDER_KEY);
  if (!Array.isArray(stored)) return null;
  return stored.filter((x): x is string => typeof x === 'string');
}

export function railPlugins(catalog: VantlePlugin[], visible: string[], order: string[] | null): VantlePlugin[] {
  const shown = catalog.filter((p) => visible.includes(p.id));
  if (!order) return shown;
  const named = order.map((id) => shown.find((p) => p.id === id)).filter((p): p is VantlePlugin => !!p);
  return [...new Set([...named, ...shown])];
}

/** Takes `id` out of the rail and puts it back at `index`, clamped to the list. */
export function moveTo(ids: string[], id: string, index: number): string[] {
  const rest = ids.filter((x) => x !== id);
  const at = Math.max(0, Math.min(rest.length, index));
  return [...rest.slice(0, at), id, ...rest.slice(at)];
}

export function storeOrder(order: string[]): void {
  if (order.length) writeJson(ORDER_KEY, order);
  else removeKey(ORDER_KEY);
}
