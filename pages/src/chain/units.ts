// Amounts as people read and type them, over whole numbers of the smallest unit.

const grouping = new Intl.NumberFormat('en-GB', { useGrouping: true, maximumFractionDigits: 0 });

/**
 * The amount in whole units: the integer part grouped, the fraction cut (not
 * rounded) to `shown` digits without trailing zeros. A positive amount too small
 * to show reads as the smallest shown step ("0.0001"), never as "0".
 */
export function formatUnits(value: bigint, decimals: number, shown = 4): string {
  const negative = value < 0n;
  const abs = negative ? -value : value;
  const base = 10n ** BigInt(decimals);
  const whole = abs / base;
  const rest = abs % base;
  let fraction = decimals > 0 ? rest.toString().padStart(decimals, '0').slice(0, Math.max(0, shown)) : '';
  fraction = fraction.replace(/0+$/, '');
  let text = grouping.format(whole) + (fraction ? `.${fraction}` : '');
  if (abs > 0n && whole === 0n && !fraction) text = shown > 0 ? `0.${'0'.repeat(shown - 1)}1` : '0';
  return negative ? `-${text}` : text;
}

/** The typed amount in the smallest unit; none for anything that isn't a positive amount the token can hold. */
export function parseUnits(text: string, decimals: number): bigint | null {
  const t = text.trim();
  if (!/^\d*\.?\d*$/.test(t) || t === '' || t === '.') return null;
  const [whole, fraction = ''] = t.split('.');
  if (fraction.length > decimals) return null;
  const value = BigInt(whole || '0') * 10n ** BigInt(decimals) + BigInt(fraction.padEnd(decimals, '0') || '0');
  return value === 0n ? null : value;
}

/** Every decimal, no grouping: what a "Max" button writes into a field. */
export function plainUnits(value: bigint, decimals: number): string {
  const base = 10n ** BigInt(decimals);
  const fraction = (value % base).toString().padStart(decimals, '0').replace(/0+$/, '');
  return `${value / base}${fraction ? `.${fraction}` : ''}`;
}

/** A long address as its first 8 characters, "…" and its last 6. */
export function shortAddress(address: string): string {
  return address.length > 20 ? `${address.slice(0, 8)}…${address.slice(-6)}` : address;
}
