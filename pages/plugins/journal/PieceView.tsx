import { ArrowLeft } from 'lucide-react';
import { Button, SafeHtml, openExternal } from '../../src/plugin-api';
import { LANGUAGES, inkOf, journalAddress, metaLine, postDate, translationAddress, type JournalPost } from './feed';
import { PieceBadge } from './PieceBadge';
import { PiecePicture } from './PiecePicture';

export function PieceView({ post, onBack }: { post: JournalPost; onBack(): void }) {
  const { ink } = inkOf(post);
  const meta = metaLine(post.strand, postDate(post.date), `${post.minutes} min`);
  const receipts = post.receipts ?? [];
  const langs = post.langs ?? [];
  return (
    <article className="journal-piece" style={{ ['--piece-ink' as string]: ink }}>
      <Button variant="quiet" icon={ArrowLeft} onClick={onBack}>
        All pieces
      </Button>
      <div className="journal-ink-bar" />
      <PiecePicture post={post} ratio="3 / 2" />
      <PieceBadge post={post}>{meta}</PieceBadge>
      <h2 className="journal-piece-title">{post.title}</h2>
      {post.dek && <p className="journal-piece-dek">{post.dek}</p>}
      {post.byline && (
        <p className="journal-piece-byline">
          {post.byline}
          {post.window ? ` · from the calls of ${post.window}` : ''}
        </p>
      )}
      <SafeHtml className="journal-piece-body" html={post.body} base={journalAddress} />
      {typeof post.pressure === 'number' && (
        <section className="journal-pressure">
          <strong>Pressured out</strong>
          <span>pressure {post.pressure.toFixed(2)}</span>
          <div className="journal-pressure-bar">
            <div style={{ width: `${Math.max(0, Math.min(100, (post.pressure / 6) * 100))}%` }} />
          </div>
          <p>
            {post.spine
              ? `This piece went out when enough talk had gathered around ${post.spine.replace(/-/g, ' ')}.`
              : 'This piece went out when enough talk had gathered.'}
          </p>
        </section>
      )}
      {receipts.length > 0 && (
        <section className="journal-receipts">
          <h3>Receipts</h3>
          {receipts.map((receipt, i) => (
            <SafeHtml key={i} className="journal-receipt" html={receipt} base={journalAddress} />
          ))}
        </section>
      )}
      {langs.length > 0 && (
        <section className="journal-langs">
          <h3>Also in</h3>
          {langs.map((lang) => (
            <Button key={lang} onClick={() => void openExternal(translationAddress(lang, post.slug))}>
              {LANGUAGES[lang] ?? lang}
            </Button>
          ))}
        </section>
      )}
    </article>
  );
}
