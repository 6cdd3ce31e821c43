import { useState } from 'react';
import { turnOnCheckIns } from '../checkin/checkins';
import { liveGrant, useCheckIns } from '../checkin/store';
import { Button, FailureNotice, Notice, Row, Status, useSlowNotice } from '../kit';
import { dayShortMonthTime, weekdayTime } from './format';

/** Check-ins: on until when, or a way to turn them on; and the newest few. */
export function CheckInsRow({ session, supported, instanceName }: { session: string | undefined; supported: boolean; instanceName: string }) {
  const { grant, log, approving } = useCheckIns();
  const [error, setError] = useState<string | null>(null);
  // Until the door answers and the approval page opens, the wait is the door's, not the member's.
  const [asking, setAsking] = useState(false);
  const slow = useSlowNotice(asking);
  if (!supported) {
    return (
      <Row
        title="Check-ins"
        status={<Status tone="idle">not available yet</Status>}
        detail={`${instanceName} doesn't record check-ins yet. Calls and chat work as normal.`}
      />
    );
  }
  const live = grant && liveGrant() ? grant : null;
  const turnOn = async () => {
    setError(null);
    setAsking(true);
    try {
      await turnOnCheckIns(session!, { onApprovalOpened: () => setAsking(false) });
    } catch (e) {
      setError((e instanceof Error && e.message) || 'That did not work.');
    } finally {
      setAsking(false);
    }
  };
  return (
    <>
      <Row
        title="Check-ins"
        status={<Status tone={live ? 'ok' : 'idle'}>{live ? `on until ${weekdayTime(live.exp)}` : 'off'}</Status>}
        detail="Joining a call, sending a message or entering a venue's code records that you took part. One passkey tap turns it on for up to 12 hours. Its key on this computer can do nothing else, and signing out turns it off."
        actions={
          !live && (
            <Button variant="primary" busy={approving} disabled={!session} onClick={() => void turnOn()}>
              {approving ? 'Waiting for your passkey' : 'Turn on'}
            </Button>
          )
        }
      />
      {slow && <Notice>Your door is slow to answer. Still trying…</Notice>}
      {error && <FailureNotice text={error} fallback="That did not work." />}
      {log.length > 0 && (
        <ul className="profile-log">
          {log.slice(0, 5).map((entry) => (
            <li key={`${entry.session}:${entry.at}`}>
              <span className="profile-dot" data-ok={entry.ok} aria-label={entry.ok ? 'recorded' : 'not recorded'} />
              <span className="profile-log-session">{entry.session}</span>
              <span className="profile-small">{dayShortMonthTime(entry.at)}</span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
