// Mentions: who a message names, the content that tells other Matrix apps,
// reading them back from a received message, and the composer's suggestions.
import { localPart, SERVICE_ACCOUNT_PREFIX } from './model';
import { withoutQuoteHtml } from './relations';

export interface Mention {
  userId: string;
  name: string;
}

/** The people one may mention: joined members but the user, the recorder bot and the bridge's accounts. */
export function mentionCandidates(members: Mention[], me: string | null, recorder?: string): Mention[] {
  return members
    .filter((m) => m.userId !== me && m.userId !== recorder && !m.userId.startsWith(SERVICE_ACCOUNT_PREFIX))
    .map((m) => ({ userId: m.userId, name: m.name && m.name !== m.userId ? m.name : localPart(m.userId) }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

/** Who "@name" in the text names; a longer name is tried first, so a shorter one inside it isn't matched again. */
export function findMentions(text: string, candidates: Mention[]): Mention[] {
  let copy = text;
  const found: Mention[] = [];
  for (const c of [...candidates].sort((a, b) => b.name.length - a.name.length)) {
    const needle = `@${c.name}`;
    if (!c.name || !copy.includes(needle)) continue;
    found.push(c);
    copy = copy.split(needle).join(' '.repeat(needle.length));
  }
  return found;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const escapeHtml = (s: string) =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

export const permalink = (userId: string) => `https://matrix.to/#/${userId}`;

export interface MessageContent {
  msgtype: 'm.text';
  body: string;
  'm.mentions': { user_ids: string[] };
  format?: 'org.matrix.custom.html';
  formatted_body?: string;
}

export function messageContent(text: string, mentioned: Mention[]): MessageContent {
  const content: MessageContent = { msgtype: 'm.text', body: text, 'm.mentions': { user_ids: mentioned.map((m) => m.userId) } };
  if (!mentioned.length) return content;
  // One pass over the escaped text, longest name first at each place, so a
  // shorter name never matches inside a link already made and nothing the
  // member typed can pass for a link.
  const byNeedle = new Map<string, Mention>();
  for (const m of [...mentioned].sort((a, b) => b.name.length - a.name.length)) {
    const needle = `@${escapeHtml(m.name)}`;
    if (m.name && !byNeedle.has(needle)) byNeedle.set(needle, m);
  }
  const needles = new RegExp([...byNeedle.keys()].map(escapeRegExp).join('|') || '(?!)', 'g');
  const html = escapeHtml(text).replace(needles, (needle) => {
    const m = byNeedle.get(needle)!;
    return `<a href="${permalink(escapeHtml(m.userId))}">${escapeHtml(m.name)}</a>`;
  });
  content.format = 'org.matrix.custom.html';
  content.formatted_body = html.replace(/\n/g, '<br>');
  return content;
}

/**
 * The homeserver refuses an event over 64 KiB, counted with what it adds
 * around the content (ids, hashes, signatures); this leaves room for that.
 */
export const CONTENT_LIMIT_BYTES = 65_536 - 2_048;

export const TOO_LONG = 'That message is too long to send. A message can be at most about 64 KB: split it into shorter ones.';

/** Whether the content fits in one event, measured as it is sent (a body longer in characters than the limit in bytes never does). */
export const fitsInEvent = (content: MessageContent) =>
  content.body.length <= CONTENT_LIMIT_BYTES && new TextEncoder().encode(JSON.stringify(content)).length <= CONTENT_LIMIT_BYTES;

const PERMALINK = /https:\/\/matrix\.to\/#\/([^"'<>\s?]+)/g;

/**
 * The ids a received message mentions: its `m.mentions`, then every user
 * permalink in its HTML (read as text only), leaving out the quote a reply
 * carries of the message it answers.
 */
export function mentionedIds(content: Record<string, unknown>): string[] {
  const ids = new Set<string>();
  const declared = (content['m.mentions'] as { user_ids?: unknown } | undefined)?.user_ids;
  if (Array.isArray(declared)) for (const id of declared) if (typeof id === 'string') ids.add(id);
  const html = content.formatted_body;
  if (typeof html === 'string') {
    for (const match of withoutQuoteHtml(html).matchAll(PERMALINK)) {
      try {
        const id = decodeURIComponent(match[1]);
        if (/^@[^:\s]+:\S+$/.test(id)) ids.add(id);
      } catch {
        /* a malformed escape names nobody */
      }
    }
  }
  return [...ids];
}

export interface Piece {
  text: string;
  mention: boolean;
}

/** The body split into plain text and highlighted names ("@name" or the bare name), longest names first. */
export function highlightMentions(body: string, names: string[]): Piece[] {
  const sorted = [...new Set(names.filter(Boolean))].sort((a, b) => b.length - a.length);
  if (!sorted.length) return [{ text: body, mention: false }];
  const pattern = new RegExp(`@?(?:${sorted.map(escapeRegExp).join('|')})`, 'g');
  const pieces: Piece[] = [];
  let at = 0;
  for (const match of body.matchAll(pattern)) {
    if (match.index > at) pieces.push({ text: body.slice(at, match.index), mention: false });
    pieces.push({ text: match[0], mention: true });
    at = match.index + match[0].length;
  }
  if (at < body.length) pieces.push({ text: body.slice(at), mention: false });
  return pieces;
}

/** The query after an "@" just before the caret, or null when the caret isn't in one. */
export function mentionQuery(textBeforeCaret: string): string | null {
  const match = /(^|\s)@([^\s@]{0,30})$/.exec(textBeforeCaret);
  return match ? match[2].toLowerCase() : null;
}

export function suggest(candidates: Mention[], query: string): Mention[] {
  return candidates
    .filter((c) => c.name.toLowerCase().includes(query) || c.userId.slice(1).toLowerCase().startsWith(query))
    .slice(0, 6);
}

/** The text and caret after picking a suggestion: the "@query" before the caret becomes "@name " (a blank that followed is absorbed). */
export function pickMention(text: string, caret: number, name: string): { text: string; caret: number } {
  // Found in the text itself: the query is lower-cased, and lower case can be longer ("İ" is two units).
  const start = text.lastIndexOf('@', caret - 1);
  let end = caret;
  if (text[end] === ' ') end += 1;
  const inserted = `@${name} `;
  return { text: text.slice(0, start) + inserted + text.slice(end), caret: start + inserted.length };
}
