// The maker's journal: the small facts each piece shows (ink, date,
// addresses) and where its feed is kept.
import { hosts } from '../../src/plugin-api';
import type { JournalPost } from './posts';

export { readingMinutes, type JournalPost } from './posts';

export const JOURNAL_KEY = 'vantle.journal.v1';
export const journalAddress = `${hosts.maker}/editorial/ostravine`;

export const INKS = ['#ff3b30', '#ff9500', '#ffcc00', '#34c759', '#00c7be', '#007aff', '#af52de'];
const DARK_TEXT_INKS = new Set(['#ffcc00', '#34c759', '#00c7be']);

export const LANGUAGES: Record<string, string> = { fr: 'Français', es: 'Español', zh: '中文', it: 'Italiano', de: 'Deutsch', ja: '日本語' };

export function inkOf(post: Pick<JournalPost, 'number'>): { ink: string; text: string } {
  const n = typeof post.number === 'number' && Number.isFinite(post.number) ? Math.trunc(post.number) : 1;
  const ink = INKS[(((n - 1) % 7) + 7) % 7];
  return { ink, text: DARK_TEXT_INKS.has(ink) ? '#1a1a1a' : '#ffffff' };
}

export function badgeText(post: Pick<JournalPost, 'number'>): string {
  return typeof post.number === 'number' ? `Nº ${post.number}` : 'Nº ·';
}

const dateFormat = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });

/** The day as "29 June 2026"; a date that can't be read is shown as given. */
export function postDate(date: string): string {
  const at = new Date(`${date}T12:00:00Z`);
  return Number.isNaN(at.getTime()) ? date : dateFormat.format(at);
}

/** A line of facts joined by " · ", leaving out those the feed didn't give. */
export const metaLine = (...facts: (string | undefined)[]) => facts.filter(Boolean).join(' · ');

export const pieceAddress = (slug: string) => `${journalAddress}/${encodeURIComponent(slug)}`;
export const translationAddress = (lang: string, slug: string) => `${journalAddress}/${encodeURIComponent(lang)}/${encodeURIComponent(slug)}`;
export const pictureAddress = (slug: string) => `/ostravine/journal/${encodeURIComponent(slug)}.webp`;
