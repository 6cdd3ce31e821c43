import { useEffect, useState } from 'react';
import { Button, Card, LoadingLine, Notice, openExternal, Status, useSlowNotice } from '../../src/plugin-api';
import { calendarFile } from './join';
import { callBadge, callDate, callStart } from './london';
import type { SessionSummary } from './record';

interface Props {
  next: SessionSummary | null;
  cadence: string;
  /** How the sessions read went: a call can't be joined until it is known. */
  read: 'reading' | 'read' | 'failed' | 'unreadable';
  /** The error status the sessions service answered with, when it did. */
  refused?: number | null;
  /** What the sessions service did, when it answered with neither its record nor an error status. */
  cause?: string | null;
  joining: boolean;
  onJoin(): void;
  onRetry(): void;
}

/** When the next call is, ticking every 30 s, and the way in. */
export function NextCall({ next, cadence, read, refused, cause, joining, onJoin, onRetry }: Props) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  const slow = useSlowNotice(read === 'reading');

  if (read !== 'read')
    return (
      <Card className="meet-next">
        <span className="meet-next-label">next session</span>
        <p className="meet-next-cadence">{cadence}</p>
        {read === 'reading' ? (
          <>
            <LoadingLine text="Asking the sessions service when the next call is" />
            {slow && <p className="meet-slow">The sessions service is slow to answer. Still trying…</p>}
          </>
        ) : (
          <>
            <Notice tone="danger">
              {read === 'unreadable'
                ? "The sessions service sent an answer this app can't read, so the time of the next call isn't known. Try again in a moment."
                : cause
                  ? `${cause}, so the time of the next call isn't known. Try again in a moment.`
                  : refused
                  ? `The sessions service isn't working just now (it answered ${refused}), so the time of the next call isn't known. Try again in a moment.`
                  : "Couldn't reach the sessions service, so the time of the next call isn't known. Try again in a moment."}
            </Notice>
            <div className="meet-actions">
              <Button onClick={onRetry}>Try again</Button>
            </div>
          </>
        )}
      </Card>
    );

  const start = next ? callStart(next.date) : null;
  const badge = callBadge(start, now);
  return (
    <Card className="meet-next">
      <span className="meet-next-label">{next ? `${next.id} · next` : 'next session'}</span>
      <h2>{callDate(start, now)}</h2>
      <p className="meet-next-cadence">{cadence}</p>
      <Status tone={badge.live ? 'live' : 'idle'} pulse={badge.live}>
        {badge.text}
      </Status>
      <div className="meet-actions">
        <Button variant="primary" busy={joining} onClick={onJoin}>
          {badge.live ? 'Join the live call' : 'Join the Sarnic Sessions'}
        </Button>
        <a
          className="kit-button"
          data-variant="quiet"
          data-size="sm"
          href={calendarFile()}
          onClick={(e) => {
            e.preventDefault();
            void openExternal(calendarFile());
          }}
        >
          Add to calendar
        </a>
      </div>
    </Card>
  );
}
