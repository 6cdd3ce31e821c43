// JSON from outside services may carry amounts above 2^53, which JSON.parse
// would silently round. This reads every whole number too long to be exact as
// text instead, so callers can take it with BigInt.

const EXACT_DIGITS = 15;
const LONG_DIGITS = new RegExp(`\\d{${EXACT_DIGITS + 1}}`);

/** JSON.parse, except that long whole numbers come back as strings. */
export function parseOutsideJson(text: string): unknown {
  // Refuse exactly what JSON.parse refuses, with its SyntaxError; past this
  // point every number is a well-formed JSON number in a value's place.
  const plain: unknown = JSON.parse(text);
  // Without a run of more digits than a number holds exactly, nothing needs
  // keeping as text: a long answer is not walked character by character.
  if (!LONG_DIGITS.test(text)) return plain;
  let out = '';
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '"') {
      // Copy a string through, escapes included.
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
    } else if (c === '-' || (c >= '0' && c <= '9')) {
      const m = /^-?\d+(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(i))!;
      const digits = m[0].replace('-', '');
      out += !m[1] && !m[2] && digits.length > EXACT_DIGITS ? `"${m[0]}"` : m[0];
      i += m[0].length;
    } else {
      out += c;
      i++;
    }
  }
  return JSON.parse(out);
}

/** An amount from outside JSON: a whole number or digits text; null otherwise. */
export function outsideAmount(value: unknown): bigint | null {
  if (typeof value === 'string' && /^\d+$/.test(value)) return BigInt(value);
  if (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0) return BigInt(value);
  return null;
}
