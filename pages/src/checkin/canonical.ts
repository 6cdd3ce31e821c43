// Records are signed and named by a canonical JSON text: the top-level keys
// in code-unit order, nested values as they are.
import { base64Url } from '../identity/base64url';

export function canonicalJson(object: Record<string, unknown>): string {
  const keys = Object.keys(object)
    // Like JSON itself, a key without a value is left out rather than written as "undefined".
    .filter((k) => object[k] !== undefined)
    .sort();
  return `{${keys.map((k) => `${JSON.stringify(k)}:${JSON.stringify(object[k])}`).join(',')}}`;
}

/** SHA-256 of the canonical text, base64url, its first `n` characters (22 for record ids). */
export async function canonicalHash(object: Record<string, unknown>, n = 22): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(canonicalJson(object)));
  return base64Url(digest).slice(0, n);
}

/** Today's date in London as YYYY-MM-DD: check-ins count by the collective's day. */
export function londonDate(at: Date = new Date()): string {
  const parts = new Intl.DateTimeFormat('en-GB', {
    timeZone: 'Europe/London',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
  }).formatToParts(at);
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? '';
  return `${part('year')}-${part('month')}-${part('day')}`;
}
