import { BookOpen, ExternalLink, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { Button, Card, Details, EmptyBox, LoadingLine, Notice, Page, PageBody, PageHeader, Sections, openExternal, useDrawnCount } from '../../src/plugin-api';
import { journalAddress, pieceAddress } from './feed';
import type { FeedCause } from './feedFetch';
import { PieceCard } from './PieceCard';
import { PieceView } from './PieceView';
import { useJournal } from './useJournal';
import './journal.css';

const HOW_IT_IS_MADE =
  "Each day the Monday call transcripts are weighed for how much has built up around one idea. When it is enough, a model writes a short piece in Ostravine's voice and ties each claim to the call it came from. It goes out without sign-off, and a person reads every piece as it lands and can pull it. The pictures are made with an image model, one ink per piece. The talk sets the pace, not the calendar.";
const SLOW = 'The journal is slow to answer. Still trying…';
/** What failed, by its cause: the start of the failure's headline. */
const FAILED: Record<FeedCause, string> = {
  unreached: "Couldn't reach the journal",
  error: 'The journal answered with an error',
  'slow-down': 'The journal asks this app to slow down',
  slow: 'The journal was too slow to answer',
  'broke-off': 'The journal broke off its answer',
  'too-big': 'The journal sent more than this app reads',
  unreadable: "The journal sent an answer this app can't read",
  elsewhere: 'The journal sent this app somewhere else instead of answering',
};
const UNKEPT = "This journal is too big to keep on this computer, so it can't be read offline.";

// Earlier pieces drawn at a time; more as the member scrolls to them.
const CARDS_AT_A_TIME = 8;

export function JournalPanel() {
  const { posts, reading, slow, failure, cause, unkept, refresh } = useJournal();
  const [open, setOpen] = useState<string | null>(null);

  const piece = open ? posts?.find((p) => p.slug === open) : undefined;
  const [latest, ...earlier] = posts ?? [];
  const { drawn, end } = useDrawnCount(earlier.length, CARDS_AT_A_TIME);

  return (
    <Page>
      <PageHeader
        icon={BookOpen}
        eyebrow="journal"
        title="Ostravine's journal"
        lede="The network of the Monday call, thinking out loud."
        actions={
          <>
            <Button icon={RefreshCw} busy={reading} title="Look for new pieces" onClick={refresh}>
              Refresh
            </Button>
            <Button icon={ExternalLink} onClick={() => void openExternal(piece ? pieceAddress(piece.slug) : journalAddress)}>
              Open in browser
            </Button>
          </>
        }
      >
        <div className="journal-strip" aria-hidden />
      </PageHeader>
      <PageBody>
        {failure !== null && (
          <div className="journal-failure">
            <Notice tone="danger">
              {posts ? `${FAILED[cause ?? 'unreached']}, so this is the last copy you read.` : `${FAILED[cause ?? 'unreached']}. Try again in a moment.`}
            </Notice>
            <Details text={failure} />
            <Button onClick={refresh}>Try again</Button>
          </div>
        )}
        {!posts && failure === null && <LoadingLine text={slow ? SLOW : 'Fetching the journal'} />}
        {/* The kept copy shows at once, with a line while the fresh read is on: a read that fails then says so above it. */}
        {posts && reading && <LoadingLine text={slow ? SLOW : 'Looking for new pieces'} />}
        {posts && unkept && <Notice>{UNKEPT}</Notice>}
        {piece && <PieceView post={piece} onBack={() => setOpen(null)} />}
        {!piece && posts && posts.length === 0 && <EmptyBox>The journal has no pieces yet.</EmptyBox>}
        {!piece && latest && (
          <>
            <PieceCard post={latest} latest onOpen={setOpen} />
            <Card tone="quiet">
              <Sections label="How this is made">
                <p className="journal-how">{HOW_IT_IS_MADE}</p>
              </Sections>
            </Card>
            {earlier.length > 0 && (
              <Sections label="Earlier pieces">
                <div className="journal-grid">
                  {earlier.slice(0, drawn).map((post) => (
                    <PieceCard key={post.slug} post={post} latest={false} onOpen={setOpen} />
                  ))}
                </div>
                <div ref={end} aria-hidden />
              </Sections>
            )}
          </>
        )}
      </PageBody>
    </Page>
  );
}
