// The maker's journal: its feed, the last copy kept for offline reading, and
// the small facts each piece shows (ink, date, reading time, addresses).
import { hosts, readJson, writeJson } from '../../src/plugin-api';

export interface JournalPost {
  slug: string;
  number?: number;
  title: string;
  dek?: string;
  date: string;
  strand?: string;
  byline?: string;
  window?: string;
  body: string;
  pressure?: number;
  spine?: string;
  receipts?: string[];
  langs?: string[];
}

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

export function readingMinutes(body: string): number {
  const words = String(body ?? '').replace(/<[^>]*>/g, ' ').split(/\s+/).filter(Boolean).length;
  return Math.max(1, Math.round(words / 220));
}

export const pieceAddress = (slug: string) => `${journalAddress}/${encodeURIComponent(slug)}`;
export const translationAddress = (lang: string, slug: string) => `${journalAddress}/${encodeURIComponent(lang)}/${encodeURIComponent(slug)}`;
export const pictureAddress = (slug: string) => `/ostravine/journal/${encodeURIComponent(slug)}.webp`;

const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The feed's posts in the shape the panel shows; a post without a slug is left out. */
export function cleanPosts(posts: unknown[]): JournalPost[] {
  return posts.flatMap((p) => {
    if (!p || typeof p !== 'object') return [];
    const post = p as Record<string, unknown>;
    if (typeof post.slug !== 'string' || !post.slug) return [];
    return [
      {
        slug: post.slug,
        number: typeof post.number === 'number' ? post.number : undefined,
        title: text(post.title),
        dek: text(post.dek),
        date: text(post.date),
        strand: text(post.strand),
        byline: text(post.byline),
        window: text(post.window),
        body: text(post.body),
        pressure: typeof post.pressure === 'number' ? post.pressure : undefined,
        spine: text(post.spine),
        receipts: strings(post.receipts),
        langs: strings(post.langs),
      },
    ];
  });
}

export function storedFeed(): JournalPost[] | null {
  const stored = readJson(JOURNAL_KEY) as { posts?: unknown } | undefined;
  return stored && Array.isArray(stored.posts) ? cleanPosts(stored.posts) : null;
}

/** Reads the feed: the posts, null for a JSON answer without a list, or throws on a failure. */
export async function fetchFeed(): Promise<JournalPost[] | null> {
  const response = await fetch(`${journalAddress}?format=json`, { headers: { Accept: 'application/json' } });
  if (!response.ok) throw new Error(`the journal answered ${response.status}`);
  const answer: unknown = JSON.parse(await response.text());
  if (!answer || typeof answer !== 'object' || !Array.isArray((answer as { posts?: unknown }).posts)) return null;
  writeJson(JOURNAL_KEY, answer);
  return cleanPosts((answer as { posts: unknown[] }).posts);
}
