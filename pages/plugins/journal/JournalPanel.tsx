import { BookOpen, ExternalLink, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, Card, EmptyBox, LoadingLine, Notice, Page, PageBody, PageHeader, Sections, openExternal } from '../../src/plugin-api';
import { fetchFeed, journalAddress, pieceAddress, storedFeed, type JournalPost } from './feed';
import { PieceCard } from './PieceCard';
import { PieceView } from './PieceView';
import './journal.css';

const HOW_IT_IS_MADE =
  "Each day the Monday call transcripts are weighed for how much has built up around one idea. When it is enough, a model writes a short piece in Ostravine's voice and ties each claim to the call it came from. It goes out without sign-off, and a person reads every piece as it lands and can pull it. The pictures are made with an image model, one ink per piece. The talk sets the pace, not the calendar.";

export function JournalPanel() {
  const [posts, setPosts] = useState<JournalPost[] | null>(() => storedFeed());
  const [failed, setFailed] = useState(false);
  const [reading, setReading] = useState(false);
  const [open, setOpen] = useState<string | null>(null);
  const alive = useRef(true);

  const refresh = useCallback(async () => {
    setFailed(false);
    setReading(true);
    try {
      const fresh = await fetchFeed();
      if (alive.current && fresh) setPosts(fresh);
    } catch {
      if (alive.current) setFailed(true);
    } finally {
      if (alive.current) setReading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void refresh();
    return () => {
      alive.current = false;
    };
  }, [refresh]);

  const piece = open ? posts?.find((p) => p.slug === open) : undefined;
  const [latest, ...earlier] = posts ?? [];

  return (
    <Page>
      <PageHeader
        icon={BookOpen}
        eyebrow="journal"
        title="Ostravine's journal"
        lede="The network of the Monday call, thinking out loud."
        actions={
          <>
            <Button icon={RefreshCw} busy={reading} title="Look for new pieces" onClick={() => void refresh()}>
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
        {failed && (
          <Notice tone="danger">
            {posts ? "Couldn't reach the journal, so this is the last copy you read." : "Couldn't reach the journal. Try again in a moment."}
          </Notice>
        )}
        {!posts && !failed && <LoadingLine text="Fetching the journal" />}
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
                  {earlier.map((post) => (
                    <PieceCard key={post.slug} post={post} latest={false} onOpen={setOpen} />
                  ))}
                </div>
              </Sections>
            )}
          </>
        )}
      </PageBody>
    </Page>
  );
}
