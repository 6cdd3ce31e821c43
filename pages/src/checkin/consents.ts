// What the member has agreed to, as the door keeps it.
import { useEffect, useState } from 'react';
import { activeEdition } from '../edition/collectives';
import { failureText } from '../services/failure';
import { callService, failureDetails, ServiceError, serviceUrl, unreadableText } from '../services/service';
import { fieldsOf, listOf, numberOf, textOf, type Fields } from '../services/shape';

/**
 * What the door says the member agreed to. A part the door left out is null:
 * the profile shows it as unknown, not as "off" or "not accepted".
 */
export interface Consents {
  agreement: {
    upToDate: boolean;
    /** `at` as the door gave it: the profile reads it as a date or "unknown". */
    accepted?: { at: unknown; version: string; surface: string };
    history: unknown[];
  } | null;
  weekly: { on: boolean; email?: string; confirmed?: boolean } | null;
  checkins: { live: boolean } | null;
  calls?: { count: number; withdrawn: number };
}

/** The answer as the profile reads it; one with none of the parts is no answer about consents at all. */
export function consentsOf(answer: Fields): Consents {
  const agreement = fieldsOf(answer.agreement);
  const weekly = fieldsOf(answer.weekly);
  const checkins = fieldsOf(answer.checkins);
  const calls = fieldsOf(answer.calls);
  if (!agreement && !weekly && !checkins) throw new ServiceError(unreadableText(DOOR), 200, {}, 'no agreement, weekly or checkins in the answer');
  const accepted = fieldsOf(agreement?.accepted);
  const count = numberOf(calls?.count);
  return {
    agreement: agreement && {
      upToDate: agreement.upToDate === true,
      ...(accepted ? { accepted: { at: accepted.at, version: textOf(accepted.version) ?? 'unknown', surface: textOf(accepted.surface) ?? 'unknown' } } : {}),
      history: listOf(agreement.history),
    },
    weekly: weekly && {
      on: weekly.on === true,
      ...(textOf(weekly.email) ? { email: textOf(weekly.email) } : {}),
      ...(typeof weekly.confirmed === 'boolean' ? { confirmed: weekly.confirmed } : {}),
    },
    checkins: checkins && { live: checkins.live === true },
    ...(count !== undefined ? { calls: { count, withdrawn: numberOf(calls?.withdrawn) ?? 0 } } : {}),
  };
}

const DOOR = 'your door';
const serverAnswered = (status: number) => `The server answered ${status}.`;
const door = (call: string) => serviceUrl(activeEdition.signIn.pair, call);

/** How long the profile waits for the door's answer before it fails in place with "Try again". */
export const CONSENTS_WAIT_MS = 30_000;

export function useConsents(session: string | null | undefined, refresh: unknown) {
  const [reading, setReading] = useState<{ consents: Consents | null; of: string | null; error: string | null; details: string | null }>({
    consents: null,
    of: null,
    error: null,
    details: null,
  });
  useEffect(() => {
    if (!session) {
      setReading({ consents: null, of: null, error: null, details: null });
      return;
    }
    const abort = new AbortController();
    setReading((r) => (r.error ? { ...r, error: null, details: null } : r));
    callService(door('consents'), serverAnswered, { body: { session }, signal: abort.signal, service: DOOR, timeoutMs: CONSENTS_WAIT_MS })
      .then(consentsOf)
      .then(
        (consents) => !abort.signal.aborted && setReading({ consents, of: session, error: null, details: null }),
        (e: unknown) => !abort.signal.aborted && setReading((r) => ({ ...r, error: failureText(e, DOOR), details: failureDetails(e) })),
      );
    return () => abort.abort();
  }, [session, refresh]);
  // Consents belong to the session they were read with, never to the next member's.
  const consents = session && reading.of === session ? reading.consents : null;
  const error = session ? reading.error : null;
  return { consents, error, details: error ? reading.details : null, waiting: !!session && !consents && !error };
}

export async function setWeeklyConsent(session: string, on: boolean): Promise<void> {
  await callService(door('consent-set'), serverAnswered, { body: { session, what: 'weekly', on }, service: DOOR, timeoutMs: CONSENTS_WAIT_MS });
}
