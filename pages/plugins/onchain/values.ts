// Values the member types for a chain's types: how each type is named, what a
// field starts with, how typed JSON becomes a value the chain's codec takes,
// and how decoded values are shown back.
import { bytesText, type LookupEntry } from '../../src/plugin-api';

type Entry = LookupEntry;

const isBytes = (e: Entry) => (e.type === 'sequence' || e.type === 'array') && e.value.type === 'primitive' && e.value.value === 'u8';

/** The short name of a type, as a field label shows it. */
export function typeName(e: Entry): string {
  switch (e.type) {
    case 'primitive':
      return e.value;
    case 'compact':
      return `Compact<${e.size}>`;
    case 'AccountId32':
    case 'AccountId20':
      return 'AccountId';
    case 'void':
      return '()';
    case 'bitSequence':
      return 'BitSeq';
    case 'option':
      return `Option<${typeName(e.value)}>`;
    case 'sequence':
      return isBytes(e) ? 'Bytes' : `Vec<${typeName(e.value)}>`;
    case 'array':
      return isBytes(e) ? `[u8; ${e.len}]` : `[${typeName(e.value)}; ${e.len}]`;
    case 'tuple':
      return `(${e.value.map(typeName).join(', ')})`;
    case 'struct':
      return '{…}';
    case 'enum': {
      const names = Object.keys(e.value);
      return names.length > 4 ? `${names.slice(0, 3).join(' | ')} | …` : names.join(' | ');
    }
    case 'result':
      return 'Result';
  }
}

const MAX_DEPTH = 8;

type Variant = Extract<Entry, { type: 'enum' }>['value'][string];

function variantDefault(v: Variant, depth: number): unknown {
  if (v.type === 'lookupEntry') return defaultValue(v.value, depth + 1);
  if (v.type === 'void') return null;
  return defaultValue({ ...v, id: -1 } as Entry, depth + 1);
}

/** What a field for this type starts with, as JSON the member can edit. */
export function defaultValue(e: Entry, depth = 0): unknown {
  if (depth > MAX_DEPTH) return null;
  switch (e.type) {
    case 'primitive':
      return e.value === 'bool' ? false : e.value === 'str' || e.value === 'char' ? '' : '0';
    case 'compact':
      return '0';
    case 'AccountId32':
    case 'AccountId20':
      return '';
    case 'void':
    case 'option':
      return null;
    case 'bitSequence':
      return [];
    case 'sequence':
      return isBytes(e) ? '0x' : [];
    case 'array':
      return isBytes(e) ? `0x${'00'.repeat(e.len)}` : Array.from({ length: e.len }, () => defaultValue(e.value, depth + 1));
    case 'tuple':
      return e.value.map((inner) => defaultValue(inner, depth + 1));
    case 'struct':
      return Object.fromEntries(Object.entries(e.value).map(([k, inner]) => [k, defaultValue(inner, depth + 1)]));
    case 'enum': {
      const [first, variant] = Object.entries(e.value)[0] ?? [];
      return first === undefined ? null : { type: first, value: variantDefault(variant, depth) };
    }
    case 'result':
      return { success: true, value: defaultValue(e.value.ok, depth + 1) };
  }
}

/** A typed value that doesn't fit its type; the message starts with where it is. */
export class ValueError extends Error {}

const fail = (path: string, what: string): never => {
  throw new ValueError(`${path}: ${what}`);
};

const WIDE = new Set(['u64', 'u128', 'u256', 'i64', 'i128', 'i256']);

function wholeNumber(v: unknown, path: string, unsigned: boolean, wide: boolean): number | bigint {
  let n: bigint;
  if (typeof v === 'number' && Number.isInteger(v)) n = BigInt(v);
  else if (typeof v === 'string' && /^-?\d+$/.test(v.trim())) n = BigInt(v.trim());
  else if (typeof v === 'bigint') n = v;
  else return fail(path, 'a whole number');
  if (unsigned && n < 0n) fail(path, 'not below zero');
  return wide ? n : Number(n);
}

function bytesOf(v: unknown, path: string, len?: number): Uint8Array {
  if (typeof v !== 'string') return fail(path, '0x hex, or text');
  let bytes: Uint8Array;
  if (v.startsWith('0x')) {
    const hex = v.slice(2);
    if (hex.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(hex)) return fail(path, '0x hex, or text');
    bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  } else bytes = new TextEncoder().encode(v);
  if (len !== undefined && bytes.length !== len) fail(path, `exactly ${len} bytes`);
  return bytes;
}

const hexOf = (bytes: Uint8Array) => `0x${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function convertVariant(v: Variant, value: unknown, path: string): unknown {
  if (v.type === 'void') return undefined;
  if (v.type === 'lookupEntry') return toChainValue(v.value, value, path);
  return toChainValue({ ...v, id: -1 } as Entry, value, path);
}

/** Typed JSON (as the member wrote it) to the value the chain's codec takes. */
export function toChainValue(e: Entry, v: unknown, path: string): unknown {
  switch (e.type) {
    case 'primitive':
      if (e.value === 'bool') {
        if (v === true || v === 'true') return true;
        if (v === false || v === 'false') return false;
        return fail(path, 'true or false');
      }
      if (e.value === 'str' || e.value === 'char') return typeof v === 'string' ? v : fail(path, 'text');
      return wholeNumber(v, path, e.value.startsWith('u'), WIDE.has(e.value));
    case 'compact':
      if (!(typeof v === 'string' && /^\d+$/.test(v.trim())) && !(typeof v === 'number' && Number.isInteger(v) && v >= 0)) return fail(path, 'a whole number');
      return e.isBig ? BigInt(String(v).trim()) : Number(v);
    case 'AccountId32':
      return typeof v === 'string' && v.trim() ? v.trim() : fail(path, 'an address');
    case 'AccountId20':
      return typeof v === 'string' && /^0x[0-9a-fA-F]{40}$/.test(v) ? v : fail(path, 'a 0x address of 20 bytes');
    case 'bitSequence':
      return fail(path, "bit sequences can't be written here yet");
    case 'void':
      return undefined;
    case 'option':
      return v === null || v === undefined ? undefined : toChainValue(e.value, v, path);
    case 'sequence':
    case 'array': {
      const len = e.type === 'array' ? e.len : undefined;
      // Fixed-length byte arrays go to the codec as hexadecimal text.
      if (isBytes(e)) return len === undefined ? bytesOf(v, path) : hexOf(bytesOf(v, path, len));
      if (!Array.isArray(v)) return fail(path, 'a list');
      if (len !== undefined && v.length !== len) fail(path, `exactly ${len} items`);
      return v.map((item, i) => toChainValue(e.value, item, `${path}[${i}]`));
    }
    case 'tuple':
      if (!Array.isArray(v) || v.length !== e.value.length) return fail(path, `a list of ${e.value.length}`);
      return e.value.map((inner, i) => toChainValue(inner, v[i], `${path}[${i}]`));
    case 'struct':
      if (!isObject(v)) return fail(path, 'an object');
      return Object.fromEntries(Object.entries(e.value).map(([k, inner]) => [k, toChainValue(inner, v[k], `${path}.${k}`)]));
    case 'enum': {
      const names = Object.keys(e.value);
      if (!isObject(v) || typeof v.type !== 'string') return fail(path, `{ "type": one of ${names.slice(0, 6).join(', ')} }`);
      const variant = e.value[v.type];
      if (!variant) return fail(path, `no option called ${v.type}`);
      return { type: v.type, value: convertVariant(variant, v.value, `${path}.${v.type}`) };
    }
    case 'result':
      return fail(path, "results can't be written here");
  }
}

/** A decoded value as plain JSON: big numbers as text, bytes as text or hex, enums without data by name. */
export function shownValue(v: unknown): unknown {
  if (typeof v === 'bigint') return v.toString();
  // Bytes may come from another realm (a worker, the test environment): check the shape, not the class.
  if (ArrayBuffer.isView(v) && v.constructor?.name === 'Uint8Array') return bytesText(v as Uint8Array);
  if (Array.isArray(v)) return v.map(shownValue);
  if (isObject(v)) {
    const keys = Object.keys(v);
    if (typeof v.type === 'string' && keys.every((k) => k === 'type' || k === 'value') && v.value === undefined) return v.type;
    return Object.fromEntries(keys.filter((k) => v[k] !== undefined).map((k) => [k, shownValue(v[k])]));
  }
  return v;
}

/** Indented JSON of a decoded value, for the screen. */
export const shownJson = (v: unknown): string => JSON.stringify(shownValue(v), null, 2) ?? 'null';
