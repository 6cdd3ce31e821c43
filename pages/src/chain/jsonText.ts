// Chain values as text, for the reading of a call and for error details.

/** JSON with big integers as text and bytes as hex (or text when printable). */
export function toJson(value: unknown, indent?: number): string {
  return JSON.stringify(value, (_key, v) => jsonValue(v), indent);
}

function jsonValue(v: unknown): unknown {
  if (typeof v === 'bigint') return v.toString();
  if (v instanceof Uint8Array) return bytesText(v);
  return v;
}

export function bytesText(bytes: Uint8Array): string {
  if (bytes.length > 0 && bytes.every((b) => b >= 0x20 && b <= 0x7e)) return new TextDecoder().decode(bytes);
  let hex = '0x';
  for (const b of bytes) hex += b.toString(16).padStart(2, '0');
  return hex;
}
