// Texts that reach a panel from below (the back end's status records, a
// library's error, a service's `error` field) may carry the web engine's,
// a library's or the network stack's own words. Those never lead: the panel
// says what failed in its own words and keeps the original behind "Details".

const RAW = [
  /load failed/i,
  /failed to fetch/i,
  /networkerror/i,
  /openssl/i,
  /ssl routines/i,
  /\berror:[0-9a-f]{6,}/i,
  /failedtoparse/i,
  /runtimecall/i,
  /connect(ion)? (failed|refused|reset)/i,
  /couldn't connect to server|could not resolve|timeout was reached/i,
  /https?:\/\//i,
  /\b127\.0\.0\.1\b|\blocalhost:\d+/i,
  /\bundefined\b|\bNaN\b|\[object /,
  /genesis chain information|virtual machine/i,
  // a request path, as in a client's "timeout: /user"
  /(^|\s)\/[\w.-]+/,
  /\b(ECONN\w+|ETIMEDOUT|EPIPE|ENOTFOUND)\b/,
  // a parser's or an aborted fetch's own words ("JSON Parse error: Unterminated string")
  /json parse error|unterminated string|unexpected (token|end of|character)|fetch is aborted/i,
  /\b\w+(Error|Exception)\b/,
];

/**
 * True when `text` reads as a sentence of ours: more than one word and none of
 * the engine's, a library's or the network's own terms.
 */
export function isPlainSentence(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  const t = text.trim();
  if (!t || !/\s/.test(t)) return false;
  return !RAW.some((r) => r.test(t));
}

/** `text` when it is a plain sentence, else `fallback`. */
export function plainOr(text: unknown, fallback: string): string {
  return isPlainSentence(text) ? (text as string).trim() : fallback;
}

/**
 * How a failure text from below is shown: itself when it is a plain sentence,
 * else `fallback` (what failed and what to do) with the text kept for "Details".
 */
export function failureParts(text: string | null | undefined, fallback: string): { lead: string; details: string | null } {
  if (isPlainSentence(text)) return { lead: (text as string).trim(), details: null };
  return { lead: fallback, details: typeof text === 'string' && text.trim() ? text.trim() : null };
}
