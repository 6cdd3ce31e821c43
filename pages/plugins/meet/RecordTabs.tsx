import { useState } from 'react';
import { Button } from '../../src/plugin-api';
import { sessionDate } from './london';
import { motifColour, sessionColour, slugWords, type SessionsRecord, type SessionSummary } from './record';

type Tab = 'sessions' | 'ideas' | 'questions';

export function SessionBadge({ id, onOpen }: { id: string; onOpen?(id: string): void }) {
  const colour = sessionColour(id);
  return (
    <button type="button" className="meet-badge" style={colour} onClick={onOpen && (() => onOpen(id))} disabled={!onOpen}>
      {id}
    </button>
  );
}

interface Props {
  record: SessionsRecord;
  complete: SessionSummary[];
  onOpen(id: string): void;
}

export function RecordTabs({ record, complete, onOpen }: Props) {
  const [tab, setTab] = useState<Tab>('sessions');
  const [allQuestions, setAllQuestions] = useState(false);
  const newest = [...complete].sort((a, b) => b.date.localeCompare(a.date));
  const questions = [...(record.open_questions ?? [])].reverse();
  const shown = allQuestions ? questions : questions.slice(0, 20);

  return (
    <div className="meet-tabs">
      <div role="tablist" className="meet-tablist">
        {(
          [
            ['sessions', 'Sessions'],
            ['ideas', 'Ideas'],
            ['questions', 'Open questions'],
          ] as [Tab, string][]
        ).map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className="meet-tab" onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>
      {tab === 'sessions' &&
        newest.map((s) => (
          <button key={s.id} type="button" className="meet-session-row" onClick={() => onOpen(s.id)}>
            <span className="meet-badge" style={sessionColour(s.id)}>
              {s.id}
            </span>
            <span className="meet-session-when">
              {sessionDate(s.date)}
              {typeof (s.attendance_count ?? s.speaker_count) === 'number' && ` · ${s.attendance_count ?? s.speaker_count} people`}
              {typeof s.duration_minutes === 'number' && ` · ${s.duration_minutes} min`}
            </span>
            {s.frame && <span className="meet-frame-text">{s.frame}</span>}
            <span className="meet-topics">{(s.topics ?? []).slice(0, 5).map((t) => t.replace(/-/g, ' ')).join(' · ')}</span>
          </button>
        ))}
      {tab === 'ideas' && (
        <>
          <h3>Threads that run through the calls</h3>
          {(record.motifs ?? []).map((m, i) => (
            <div key={m.id} className="meet-idea" style={{ borderColor: motifColour(i) }}>
              <strong>{m.label}</strong>
              {m.summary && <p>{m.summary}</p>}
              <div className="meet-badges">
                {(m.sessions ?? []).map((id) => (
                  <SessionBadge key={id} id={id} onOpen={onOpen} />
                ))}
              </div>
            </div>
          ))}
          <h3>Ideas that stuck</h3>
          <p className="meet-muted">Raised in one call and picked up again in later ones.</p>
          {(record.concepts?.promoted ?? []).map((c) => (
            <div key={c.slug} className="meet-idea">
              <strong>{slugWords(c.slug)}</strong>
              {c.summary && <p>{c.summary}</p>}
              <div className="meet-badges">
                {(c.appears_in ?? []).map((id) => (
                  <SessionBadge key={id} id={id} onOpen={onOpen} />
                ))}
                {c.first_speaker && <span className="meet-muted">first: {c.first_speaker}</span>}
              </div>
            </div>
          ))}
        </>
      )}
      {tab === 'questions' && (
        <>
          {shown.map((q, i) => (
            <button key={i} type="button" className="meet-question" disabled={!q.session} onClick={() => q.session && onOpen(q.session)}>
              {q.text}
              {q.raised_by && ` · ${q.raised_by}`}
            </button>
          ))}
          {!allQuestions && questions.length > 20 && <Button onClick={() => setAllQuestions(true)}>Show all {questions.length}</Button>}
        </>
      )}
    </div>
  );
}
