import { ArrowLeft, RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button, LoadingLine, Notice, Page, PageBody, PageHeader, useSlowNotice } from '../../src/plugin-api';
import { fetchRecord, RecordError, storedRecord, storeRecord, UNREADABLE_RECORD, type SessionsRecord, type SessionSummary } from './record';
import { RecordTabs } from './RecordTabs';
import { SessionBars } from './SessionBars';
import { SessionView } from './SessionView';

const HOW =
  'Every call is recorded and transcribed. A model then pulls out what was decided, what was asked and which ideas came up, and keeps who said each one. Ideas that keep coming back across calls are promoted.';

const count = (n: number | undefined) => (typeof n === 'number' ? n : '·');

/** What every call left behind: counts, a bar per session, and the sessions, ideas and open questions. */
export function RecordBrowser({ onBack }: { onBack(): void }) {
  const [record, setRecord] = useState<SessionsRecord | null>(() => storedRecord());
  const [reading, setReading] = useState(false);
  const [failed, setFailed] = useState<'unreachable' | 'unreadable' | null>(null);
  const [cause, setCause] = useState<string | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  const slow = useSlowNotice(reading);

  const read = async () => {
    setReading(true);
    try {
      const fresh = await fetchRecord();
      storeRecord(fresh);
      setRecord(fresh);
      setFailed(null);
      setCause(null);
    } catch (e) {
      setFailed(e instanceof RecordError && e.unreadable ? 'unreadable' : 'unreachable');
      setCause(e instanceof RecordError ? e.cause : null);
    } finally {
      setReading(false);
    }
  };

  useEffect(() => {
    void read();
  }, []);

  if (open) return <SessionView id={open} onBack={() => setOpen(null)} />;

  const complete = (record?.sessions ?? []).filter((s: SessionSummary) => s.status === 'complete');
  const questions = record?.open_questions ?? [];
  return (
    <Page>
      <PageHeader
        eyebrow="sarnic sessions"
        title="The record"
        lede="What every call left behind, in the words of the people who were there."
        actions={
          <>
            <Button variant="quiet" icon={ArrowLeft} onClick={onBack}>
              Sarnic Sessions
            </Button>
            <Button variant="quiet" icon={RefreshCw} busy={reading} onClick={() => void read()}>
              Fetch the latest record
            </Button>
          </>
        }
      />
      <PageBody>
        {failed && (
          <Notice tone="danger">
            {cause
              ? `${cause}${record ? ', so this is the last copy you read.' : '. Try again in a moment.'}`
              : failed === 'unreadable'
              ? `${UNREADABLE_RECORD}${record ? ' This is the last copy you read.' : ' Try again in a moment.'}`
              : record
                ? "Couldn't reach the record, so this is the last copy you read."
                : "Couldn't reach the record. Try again in a moment."}
          </Notice>
        )}
        {!record && !failed && <LoadingLine text="Fetching the record" />}
        {slow && <p className="meet-slow">The sessions service is slow to answer. Still trying…</p>}
        {record && (
          <>
            <details className="meet-how">
              <summary>How this is made</summary>
              <p>{HOW}</p>
            </details>
            <dl className="meet-counts">
              <div>
                <dt>sessions</dt>
                <dd>{count(record.counts?.sessions ?? complete.length)}</dd>
              </div>
              <div>
                <dt>people</dt>
                <dd>{count(record.counts?.attendees)}</dd>
              </div>
              <div>
                <dt>ideas raised</dt>
                <dd>{count(record.concepts?.provisional_count)}</dd>
              </div>
              <div>
                <dt>questions left open</dt>
                <dd>{count(record.counts?.open_questions ?? questions.length)}</dd>
              </div>
            </dl>
            <SessionBars sessions={complete} onOpen={setOpen} />
            <RecordTabs record={record} complete={complete} onOpen={setOpen} />
          </>
        )}
      </PageBody>
    </Page>
  );
}
