import type { SessionSummary } from './record';
import { sessionColour } from './record';

const people = (s: SessionSummary) => s.attendance_count ?? s.speaker_count ?? 0;

/** One bar per complete session, oldest on the left, as tall as its crowd. */
export function SessionBars({ sessions, onOpen }: { sessions: SessionSummary[]; onOpen(id: string): void }) {
  if (sessions.length === 0) return null;
  const ordered = [...sessions].sort((a, b) => a.date.localeCompare(b.date));
  const most = Math.max(1, ...ordered.map(people));
  return (
    <div className="meet-bars" aria-label="Sessions by people">
      {ordered.map((s) => (
        <button
          key={s.id}
          type="button"
          className="meet-bar"
          title={`${s.id} · ${people(s)} people`}
          style={{ height: `${18 + (82 * people(s)) / most}%`, background: sessionColour(s.id).background }}
          onClick={() => onOpen(s.id)}
        />
      ))}
    </div>
  );
}
