import { badgeText, inkOf, type JournalPost } from './feed';

export function PieceBadge({ post, children }: { post: JournalPost; children?: string }) {
  const { ink, text } = inkOf(post);
  return (
    <span className="journal-meta">
      <span className="journal-badge" style={{ background: ink, color: text }}>
        {badgeText(post)}
      </span>
      {children}
    </span>
  );
}
