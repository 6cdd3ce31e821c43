import { ArrowLeft } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button, hosts, LoadingLine, Notice, openExternal, Page, PageBody, SafeHtml, safeLink, Sections, serviceUrl, useSlowNotice } from '../../src/plugin-api';
import { sessionDate } from './london';
import { fetchSession, pageBase, RecordError, sessionColour, slugWords, UNREADABLE_RECORD, type SessionDetail } from './record';

/** Names of the people there, without guests, each once. */
function names(detail: SessionDetail): string[] {
  const all = detail.attendance_names ?? Object.values(detail.speaker_map ?? {});
  return [...new Set(all.filter((n) => typeof n === 'string' && n && !/^guest/i.test(n)))];
}

/** Where a deck given as an address lives: the base followed by its path (with or without a leading slash), or a whole web address. */
export function deckAddress(text: string, base: string): string | null {
  const t = text.trim();
  if (!t || t.includes('<')) return null;
  if (/^https?:/i.test(t)) return safeLink(t);
  // Any other scheme ("javascript:", "file:") is no path on the base.
  if (/^[a-z][a-z0-9+.-]*:/i.test(t) || /\s/.test(t)) return null;
  return safeLink(serviceUrl(base, t));
}

/** A deck given as an address opens in the browser; one given as HTML shows here, sanitised. */
function Deck({ html }: { html: string }) {
  const base = pageBase(hosts.maker);
  const address = deckAddress(html, base);
  return (
    <Sections label="The session's picture story">
      {address ? (
        <Button onClick={() => void openExternal(address)}>Open the picture story</Button>
      ) : (
        <SafeHtml className="meet-deck" html={html} base={base} />
      )}
    </Sections>
  );
}

export function SessionView({ id, onBack }: { id: string; onBack(): void }) {
  const [detail, setDetail] = useState<SessionDetail | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const slow = useSlowNotice(!detail && !failed, attempt);

  useEffect(() => {
    let live = true;
    setFailed(null);
    fetchSession(id).then(
      (d) => live && setDetail(d),
      (e) =>
        live &&
        setFailed(
          e instanceof RecordError && e.cause
            ? `${e.cause}. Try again in a moment.`
            : e instanceof RecordError && e.unreadable
              ? `${UNREADABLE_RECORD} Try again in a moment.`
              : "Couldn't fetch this session. Try again in a moment.",
        ),
    );
    return () => {
      live = false;
    };
  }, [id, attempt]);

  const extract = detail?.extract;
  const people = detail ? names(detail) : [];
  return (
    <Page>
      <PageBody>
        <Button variant="quiet" icon={ArrowLeft} onClick={onBack}>
          The record
        </Button>
        {failed && (
          <>
            <Notice tone="danger">{failed}</Notice>
            <Button onClick={() => setAttempt((n) => n + 1)}>Try again</Button>
          </>
        )}
        {!detail && !failed && <LoadingLine text={`Opening ${id}`} />}
        {slow && <p className="meet-slow">The sessions service is slow to answer. Still trying…</p>}
        {detail && (
          <>
            <div className="meet-band" style={sessionColour(id)}>
              <strong>{id}</strong>
              <span>
                {detail.date ? sessionDate(detail.date) : ''}
                {typeof detail.duration_minutes === 'number' && ` · ${detail.duration_minutes} min`}
              </span>
            </div>
            {detail.frame && <p className="meet-frame-full">{detail.frame}</p>}
            {detail.topics && <p className="meet-topics">{detail.topics.map((t) => t.replace(/-/g, ' ')).join(' · ')}</p>}
            {!!extract?.decisions?.length && (
              <Sections label="What was decided">
                {extract.decisions.map((d, i) => (
                  <p key={i}>
                    {d.what}
                    {d.by && ` · ${d.by}`}
                  </p>
                ))}
              </Sections>
            )}
            {!!extract?.quotes?.length && (
              <Sections label="In their words">
                {extract.quotes.slice(0, 6).map((q, i) => (
                  <blockquote key={i} className="meet-quote">
                    {`\u201c${q.text}\u201d`}
                    <footer>
                      {q.speaker}
                      {q.timestamp && ` · ${q.timestamp}`}
                    </footer>
                  </blockquote>
                ))}
              </Sections>
            )}
            {!!extract?.concepts?.length && (
              <Sections label="Ideas that came up">
                {extract.concepts.map((c, i) => (
                  <div key={i} className="meet-idea">
                    <strong>{slugWords(c.name)}</strong>
                    {c.summary && <p>{c.summary}</p>}
                    {c.first_speaker && <span className="meet-muted">raised by {c.first_speaker}</span>}
                  </div>
                ))}
              </Sections>
            )}
            {!!extract?.questions?.length && (
              <Sections label="Left open">
                {extract.questions.map((q, i) => (
                  <p key={i}>
                    {q.text}
                    {q.raised_by && ` · ${q.raised_by}`}
                  </p>
                ))}
              </Sections>
            )}
            {people.length > 0 && (
              <Sections label="Who was there">
                <p>{people.join(', ')}</p>
              </Sections>
            )}
            {typeof detail.deck?.html === 'string' && detail.deck.html && <Deck html={detail.deck.html} />}
          </>
        )}
      </PageBody>
    </Page>
  );
}
