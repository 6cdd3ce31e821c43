// What the member has agreed to, as the door keeps it.
import { useEffect, useState } from 'react';
import { activeEdition } from '../edition/collectives';
import { callService, serviceUrl } from '../services/service';

export interface Consents {
  agreement: {
    upToDate: boolean;
    accepted?: { at: string; version: string; surface: string };
    history: unknown[];
  };
  weekly: { on: boolean; email?: string | null; confirmed?: boolean };
  checkins: { live: boolean };
  calls?: { count: number; withdrawn: number };
}

const serverAnswered = (status: number) => `The server answered ${status}.`;
const door = (call: string) => serviceUrl(activeEdition.signIn.pair, call);

export function useConsents(session: string | null | undefined, refresh: unknown) {
  const [reading, setReading] = useState<{ consents: Consents | null; of: string | null; error: string | null }>({
    consents: null,
    of: null,
    error: null,
  });
  useEffect(() => {
    if (!session) {
      setReading({ consents: null, of: null, error: null });
      return;
    }
    const abort = new AbortController();
    setReading((r) => (r.error ? { ...r, error: null } : r));
    callService<Consents>(door('consents'), serverAnswered, { body: { session }, signal: abort.signal, service: 'the sign-in service' }).then(
      (consents) => !abort.signal.aborted && setReading({ consents, of: session, error: null }),
      (e: unknown) => !abort.signal.aborted && setReading((r) => ({ ...r, error: e instanceof Error ? e.message : String(e) })),
    );
    return () => abort.abort();
  }, [session, refresh]);
  // Consents belong to the session they were read with, never to the next member's.
  return { consents: session && reading.of === session ? reading.consents : null, error: session ? reading.error : null };
}

export async function setWeeklyConsent(session: string, on: boolean): Promise<void> {
  await callService(door('consent-set'), serverAnswered, { body: { session, what: 'weekly', on }, service: 'the sign-in service' });
}
