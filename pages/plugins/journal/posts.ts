// A journal feed's text read into the posts the panel shows: pure, with no
// imports, so the feed's worker reads feeds with it off the window's thread.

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
  /** Reading time, worked out once when the feed is read. */
  minutes: number;
  pressure?: number;
  spine?: string;
  receipts?: string[];
  langs?: string[];
}

export function readingMinutes(body: string): number {
  const words = String(body ?? '').replace(/<[^>]*>/g, ' ').split(/\s+/).filter(Boolean).length;
  return Math.max(1, Math.round(words / 220));
}

const strings = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The feed's posts in the shape the panel shows; a post without a slug is left out. */
function cleanPosts(posts: unknown[]): JournalPost[] {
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
        minutes: readingMinutes(text(post.body)),
        pressure: typeof post.pressure === 'number' ? post.pressure : undefined,
        spine: text(post.spine),
        receipts: strings(post.receipts),
        langs: strings(post.langs),
      },
    ];
  });
}

/** What a feed's text holds: its posts, an answer that is JSON without a list of posts, or no JSON at all. */
export type FeedRead = { kind: 'posts'; posts: JournalPost[] } | { kind: 'no-posts' } | { kind: 'unreadable' };

export function readFeedText(raw: string): FeedRead {
  let answer: unknown;
  try {
    answer = JSON.parse(raw);
  } catch {
    return { kind: 'unreadable' };
  }
  const posts = answer && typeof answer === 'object' ? (answer as { posts?: unknown }).posts : undefined;
  return Array.isArray(posts) ? { kind: 'posts', posts: cleanPosts(posts) } : { kind: 'no-posts' };
}
