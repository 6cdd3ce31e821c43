// Reading any storage item or constant of a chain, with keys the member typed.
import type { ConstantInfo, RuntimeInfo, StorageInfo, UnsafeApi } from '../../src/plugin-api';
import { shownJson, shownValue, toChainValue } from './values';

const LISTED = 50;

/** Typed JSON, or the text itself when it isn't JSON. */
export function parseTyped(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** The keys given, in order, up to the first left empty, each converted by its type. */
export function keyValues(item: StorageInfo, texts: string[]): unknown[] {
  const given: unknown[] = [];
  for (let i = 0; i < item.keys.length; i++) {
    const text = (texts[i] ?? '').trim();
    if (!text) break;
    given.push(toChainValue(item.keys[i], parseTyped(text), `key ${i + 1}`));
  }
  return given;
}

export type StateAnswer = { json: string; more?: number } | { note: string };

export function readConstant(info: RuntimeInfo, pallet: string, constant: ConstantInfo): StateAnswer {
  const raw = info.metadata.pallets.find((p) => p.name === pallet)?.constants.find((c) => c.name === constant.name);
  if (!raw) throw new Error(`${pallet} has no setting called ${constant.name}`);
  return { json: shownJson(info.builder.buildConstant(pallet, constant.name).dec(raw.value)) };
}

type Query = {
  getValue(...args: unknown[]): Promise<unknown>;
  getEntries(...args: unknown[]): Promise<{ keyArgs: unknown; value: unknown }[]>;
};

export async function readStorage(api: UnsafeApi, at: string, pallet: string, item: StorageInfo, texts: string[]): Promise<StateAnswer> {
  const keys = keyValues(item, texts);
  const query = (api.query as unknown as Record<string, Record<string, Query>>)[pallet]?.[item.name];
  if (!query) throw new Error(`${pallet} keeps nothing called ${item.name}`);
  if (keys.length === item.keys.length) return { json: shownJson(await query.getValue(...keys, { at })) };
  if (keys.length === 0) return { note: "This keeps one value per key. Give the first key at least, so it doesn't read the whole map." };
  const entries = await query.getEntries(...keys, { at });
  const first = entries.slice(0, LISTED).map((e) => ({ key: shownValue(e.keyArgs), value: shownValue(e.value) }));
  return entries.length > LISTED ? { json: JSON.stringify(first, null, 2), more: entries.length - LISTED } : { json: JSON.stringify(first, null, 2) };
}
