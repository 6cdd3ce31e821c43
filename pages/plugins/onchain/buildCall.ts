// Turning the values the member typed into a call of the chain.
import type { CallInfo, RuntimeInfo } from '../../src/plugin-api';
import { defaultValue, toChainValue } from './values';

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The editor's starting text: every field with its default value. */
export function startingValues(call: CallInfo): string {
  return JSON.stringify(Object.fromEntries(call.fields.map((f) => [f.name, defaultValue(f.type)])), null, 2);
}

/** The call's bytes (pallet index, call index, arguments), or an error in the screen's words. */
export function buildCallData(info: RuntimeInfo, pallet: string, call: CallInfo, text: string): Uint8Array {
  let typed: unknown = {};
  if (call.fields.length > 0) {
    try {
      typed = JSON.parse(text);
    } catch (e) {
      throw new Error(`That isn't valid JSON: ${message(e)}`);
    }
  }
  const given = (typed && typeof typed === 'object' && !Array.isArray(typed) ? typed : {}) as Record<string, unknown>;
  const values = call.fields.map((f) => toChainValue(f.type, given[f.name], f.name));
  const positional = call.fields.length > 0 && call.fields.every((f) => /^\d+$/.test(f.name));
  const args = positional ? values : Object.fromEntries(call.fields.map((f, i) => [f.name, values[i]]));
  try {
    const { codec, location } = info.builder.buildCall(pallet, call.name);
    const encoded = codec.enc(args);
    const bytes = new Uint8Array(encoded.length + 2);
    bytes.set(location, 0);
    bytes.set(encoded, 2);
    return bytes;
  } catch (e) {
    throw new Error(`The chain's description doesn't accept those values: ${message(e)}`);
  }
}
