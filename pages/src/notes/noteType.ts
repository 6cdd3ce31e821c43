// What kind of note a text is, told from the text alone at capture.
import { FileText, Link2, Quote, type LucideIcon } from 'lucide-react';

export type NoteType = 'note' | 'link' | 'quote';

const URL_IN_TEXT = /https?:\/\/\S+/;
// A line opening with a blank, ">" or a quote mark, then later a closing quote,
// a dash and the start of a name: "Words" - Someone.
const QUOTED_LINE = /^[\s>"'“‘].*["'”’]\s*[—–-]\s*[\p{L}\p{N}_]/u;
const LINK_TEXT_LIMIT = 80;

/** The first web address in a text, or null. */
export function findUrl(text: string): string | null {
  return URL_IN_TEXT.exec(text)?.[0] ?? null;
}

export function detectNoteType(text: string, url?: string): NoteType {
  const address = url || findUrl(text);
  if (address && text.replace(address, '').trim().length < LINK_TEXT_LIMIT) return 'link';
  if (text.split(/\r?\n/).some((line) => QUOTED_LINE.test(line))) return 'quote';
  return 'note';
}

export const typeLabels: Record<string, string> = { note: 'Note', link: 'Link', quote: 'Quote', person: 'Person' };

export function typeLabel(type: string): string {
  return typeLabels[type] ?? typeLabels.note;
}

export function typeIcon(type: string): LucideIcon {
  if (type === 'link' || type === 'links') return Link2;
  if (type === 'quote' || type === 'quotes') return Quote;
  return FileText;
}
