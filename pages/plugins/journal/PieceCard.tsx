import { inkOf, metaLine, postDate, type JournalPost } from './feed';
import { PieceBadge } from './PieceBadge';
import { PiecePicture } from './PiecePicture';

/** A piece in the list: the newest as the large "Latest" card, the rest smaller. */
export function PieceCard({ post, latest, onOpen }: { post: JournalPost; latest: boolean; onOpen(slug: string): void }) {
  const meta = latest ? metaLine('Latest', postDate(post.date), `${post.minutes} min`) : postDate(post.date);
  return (
    <button type="button" className="journal-card" data-latest={latest} style={{ borderTopColor: inkOf(post).ink }} onClick={() => onOpen(post.slug)}>
      <PiecePicture post={post} ratio={latest ? '16 / 9' : '2 / 1'} />
      <span className="journal-card-text">
        <PieceBadge post={post}>{meta}</PieceBadge>
        <span className="journal-card-title">{post.title}</span>
        {post.dek && <span className="journal-card-dek">{post.dek}</span>}
      </span>
    </button>
  );
}
