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

const unknown = <Status tone="idle">unknown</Status>;
const NOT_SAID = "Your door's answer left this out. ";

/** The agreement, the weekly dispatch, check-ins and call recordings, each with how to take it back. */
export function ConsentRows({ consents, contact, readAgreement, setWeekly, open }: Props) {
  const [weeklyError, setWeeklyError] = useState<string | null>(null);
  // A part the door left out is unknown: never shown as "off" or "not accepted".
  const { agreement, weekly, checkins, calls } = consents;
  const earlier = (agreement?.history.length ?? 0) - 1;
  const accepted = agreement?.accepted
    ? `You accepted it on ${dayFullMonthYear(agreement.accepted.at)}${
        earlier > 0 ? `, and ${earlier} earlier ${earlier === 1 ? 'version' : 'versions'} before that` : ''
      }. `
    : agreement
      ? 'Your door has no record of you accepting it. '
      : NOT_SAID;
  const toggleWeekly = async () => {
    if (!weekly) return;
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
          !agreement ? (
            unknown
          ) : agreement.upToDate ? (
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
        status={weekly ? <Status tone={weekly.on ? 'ok' : 'idle'}>{weekly.on ? 'on' : 'off'}</Status> : unknown}
        detail={
          <>
            {!weekly
              ? NOT_SAID
              : weekly.email
              ? `Sent to ${weekly.email}${weekly.confirmed === false ? ' (that address has not been confirmed)' : ''}.`
              : 'No address on record, so nothing is sent.'}
            {weeklyError && <FailureNotice text={weeklyError} fallback="That did not work." />}
          </>
        }
        actions={
          weekly?.email ? (
            <Button variant={weekly.on ? 'danger' : 'secondary'} onClick={() => void toggleWeekly()}>
              {weekly.on ? 'Turn off' : 'Turn on'}
            </Button>
          ) : null
        }
      />
      <Row
        title="Check-ins"
        status={checkins ? <Status tone={checkins.live ? 'ok' : 'idle'}>{checkins.live ? 'on' : 'off'}</Status> : unknown}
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
