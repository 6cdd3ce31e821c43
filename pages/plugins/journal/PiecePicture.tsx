import { useState } from 'react';
import { inkOf, pictureAddress, type JournalPost } from './feed';

/** The piece's picture; when it won't load, a dotted field in its ink with its number or first letter. */
export function PiecePicture({ post, ratio }: { post: JournalPost; ratio: '16 / 9' | '2 / 1' | '3 / 2' }) {
  const [failed, setFailed] = useState(false);
  const { ink } = inkOf(post);
  if (failed) {
    const mark = typeof post.number === 'number' ? String(post.number) : (post.title.trim()[0] ?? '·');
    return (
      <div className="journal-picture journal-picture-none" style={{ aspectRatio: ratio, color: ink }} aria-hidden>
        <span>{mark}</span>
      </div>
    );
  }
  return <img className="journal-picture" style={{ aspectRatio: ratio }} src={pictureAddress(post.slug)} alt="" onError={() => setFailed(true)} />;
}
