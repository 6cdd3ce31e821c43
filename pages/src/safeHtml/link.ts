const LINK_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

/** A link's absolute address when it is one we let the member follow, else null. */
export function safeLink(href: string, base?: string): string | null {
  const text = href.trim();
  if (!text) return null;
  let url: URL;
  try {
    url = base ? new URL(text, base) : new URL(text);
  } catch {
    return null;
  }
  // "https://our.site@elsewhere.test/" reads as our site and leads elsewhere.
  if (url.username || url.password) return null;
  return LINK_SCHEMES.has(url.protocol) ? url.href : null;
}
