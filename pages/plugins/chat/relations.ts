// How other Matrix apps tie one message to another: an edit replaces the text
// of an earlier message, a reply answers one and carries a quote of it for
// apps that don't know replies. Only what the conversation reads of them.

type Raw = Record<string, unknown>;
const obj = (v: unknown): Raw | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : null);
const text = (v: unknown) => (typeof v === 'string' && v ? v : null);

const relation = (content: Raw) => obj(content['m.relates_to']);

/** The id of the message an edit replaces, or null when the content is no edit. */
export function replacedId(content: Raw): string | null {
  const rel = relation(content);
  return rel?.rel_type === 'm.replace' ? text(rel.event_id) : null;
}

/** An edit's new content, or null when it carries none to show. */
export const newContent = (content: Raw): Raw | null => obj(content['m.new_content']);

/** The id of the message a reply answers, or null when the content answers none. */
export const answeredId = (content: Raw): string | null => text(obj(relation(content)?.['m.in_reply_to'])?.event_id);

/**
 * The body without the quote a reply starts with for apps that don't know
 * replies: its leading "> " lines and the blank line after them.
 */
export function withoutQuote(body: string): string {
  const lines = body.split('\n');
  let at = 0;
  while (at < lines.length && lines[at].startsWith('>')) at += 1;
  if (at === 0) return body;
  if (at < lines.length && lines[at] === '') at += 1;
  return lines.slice(at).join('\n');
}

/** Who the quote of a reply says wrote the message it answers ("> <@bob:hs> …"), or null. */
export function quotedSender(body: string): string | null {
  const match = /^> <(@[^>\s]+:[^>\s]+)>/.exec(body);
  return match ? match[1] : null;
}

/** HTML without the quoted message a reply carries in `<mx-reply>`. */
export const withoutQuoteHtml = (html: string) => html.replace(/<mx-reply>[\s\S]*?<\/mx-reply>/gi, '');
