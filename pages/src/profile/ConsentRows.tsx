import { useState } from 'react';
import type { Consents } from '../checkin/consents';
import { Button, FailureNotice, Row, Status } from '../kit';
import { dayFullMonthYear } from './format';

interface Props {
  consents: Consents;
  contact: string;
  readAgreement(): void;
  setWeekly(on: boolean): Promise<void>;
  open(id: string): void;
}

/** The agreement, the weekly dispatch, check-ins and call recordings, each with how to take it back. */
export function ConsentRows({ consents, contact, readAgreement, setWeekly, open }: Props) {
  const [weeklyError, setWeeklyError] = useState<string | null>(null);
  // The door's answer may leave parts out; a missing part reads as nothing on record.
  const agreement = consents.agreement ?? { upToDate: false, history: [] };
  const weekly = consents.weekly ?? { on: false };
  const checkins = consents.checkins ?? { live: false };
  const calls = consents.calls;
  const earlier = (Array.isArray(agreement.history) ? agreement.history.length : 0) - 1;
  const accepted = agreement.accepted
    ? `You accepted it on ${dayFullMonthYear(agreement.accepted.at)}${
        earlier > 0 ? `, and ${earlier} earlier ${earlier === 1 ? 'version' : 'versions'} before that` : ''
      }. `
    : 'Your door has no record of you accepting it. ';
  const toggleWeekly = async () => {
    setWeeklyError(null);
    try {
      await setWeekly(!weekly.on);
    } catch (e) {
      setWeeklyError((e instanceof Error && e.message) || 'That did not work.');
    }
  };
  return (
    <>
      <Row
        title="The agreement"
        status={
          agreement.upToDate ? (
            <Status tone="ok">accepted</Status>
          ) : agreement.accepted ? (
            <Status tone="warn">a newer version is waiting</Status>
          ) : (
            <Status tone="idle">not accepted here</Status>
          )
        }
        detail={`${accepted}It says what happens to what you contribute and what you're owed. Leaving and deleting your record takes your passkey, so it is never done from the app: write to ${contact} until your door has its own button.`}
        actions={<Button onClick={readAgreement}>Read it</Button>}
      />
      <Row
        title="The weekly dispatch"
        status={<Status tone={weekly.on ? 'ok' : 'idle'}>{weekly.on ? 'on' : 'off'}</Status>}
        detail={
          <>
            {weekly.email
              ? `Sent to ${weekly.email}${weekly.confirmed === false ? ' (that address has not been confirmed)' : ''}.`
              : 'No address on record, so nothing is sent.'}
            {weeklyError && <FailureNotice text={weeklyError} fallback="That did not work." />}
          </>
        }
        actions={
          weekly.email ? (
            <Button variant={weekly.on ? 'danger' : 'secondary'} onClick={() => void toggleWeekly()}>
              {weekly.on ? 'Turn off' : 'Turn on'}
            </Button>
          ) : null
        }
      />
      <Row
        title="Check-ins"
        status={<Status tone={checkins.live ? 'ok' : 'idle'}>{checkins.live ? 'on' : 'off'}</Status>}
        detail="Lets the app record that you took part in a call, chat or venue, and sign what you propose. Turn it off above under Membership, or by signing out."
      />
      {calls && (
        <Row
          title="Call recordings"
          status={<Status tone="idle">{`${calls.count} kept`}</Status>}
          detail={`Your own voice in project calls is yours: take a copy or withdraw it from Chat.${calls.withdrawn ? ` You have withdrawn ${calls.withdrawn}.` : ''}`}
          actions={<Button onClick={() => open('chat')}>Open</Button>}
        />
      )}
    </>
  );
}
