// Roles and access levels as the access service keeps them, and the signed
// proposal of a change.
import { useEffect, useState } from 'react';
import { activeEdition } from '../edition/collectives';
import { reach } from '../services/failure';
import { callService, serviceUrl } from '../services/service';
import { canonicalHash } from './canonical';
import { checkIn } from './checkins';
import { liveGrantId } from './store';

export type AccessLevel = 'none' | 'see' | 'join' | 'run';

export const accessLevels: { value: AccessLevel; label: string; line: string }[] = [
  { value: 'none', label: 'No access', line: "doesn't see it" },
  { value: 'see', label: 'See', line: "reads, can't change anything" },
  { value: 'join', label: 'Take part', line: 'posts, joins, contributes' },
  { value: 'run', label: 'Run', line: 'sets it up and approves' },
];

export interface AccessRole {
  id: string;
  name: string;
  line: string;
  default?: boolean;
  holders: number;
}

export interface AccessGrid {
  roles: AccessRole[];
  plugins: Record<string, Record<string, AccessLevel>>;
  elsewhere?: Record<string, string>;
  approvers?: string;
  proposals?: unknown[];
  line?: string;
}

export interface AccessMe {
  roles: string[];
  levels: Record<string, AccessLevel>;
  approver: boolean;
  proposals?: unknown[];
  people?: { userId: string; roles: string[] }[];
}

export type AccessChange =
  | { what: 'level'; plugin: string; role: string; level: AccessLevel; why: string }
  | { what: 'role'; person: string; role: string; add: boolean; why: string };

/** Roles offered in pickers: the operator role never is. */
export const pickableRoles = (roles: AccessRole[]) => roles.filter((r) => r.id !== 'operator');

const serverAnswered = (status: number) => `The server answered ${status}.`;
const ACCESS_SERVICE = 'the access service';
/** An access service that takes the call and never answers is given up on after this. */
export const ACCESS_WAIT_MS = 20_000;

async function readGrid(base: string, signal: AbortSignal): Promise<AccessGrid> {
  const response = await reach(
    serviceUrl(base, '/api/access'),
    { headers: { Accept: 'application/json' }, signal },
    { service: ACCESS_SERVICE, timeoutMs: ACCESS_WAIT_MS },
  );
  if (!response.ok) throw new Error(serverAnswered(response.status));
  return (await response.json()) as AccessGrid;
}

export function useAccess(session: string | null | undefined, refresh: unknown) {
  const [reading, setReading] = useState<{ grid: AccessGrid | null; me: AccessMe | null; meFor: string | null; error: string | null }>({
    grid: null,
    me: null,
    meFor: null,
    error: null,
  });
  useEffect(() => {
    const base = activeEdition.access?.base;
    if (!base) return;
    const abort = new AbortController();
    setReading((r) => (r.error ? { ...r, error: null } : r));
    const fail = (e: unknown) => {
      if (!abort.signal.aborted) setReading((r) => ({ ...r, error: e instanceof Error ? e.message : String(e) }));
    };
    readGrid(base, abort.signal).then((grid) => !abort.signal.aborted && setReading((r) => ({ ...r, grid })), fail);
    if (session) {
      callService<AccessMe>(serviceUrl(base, '/api/access/me'), serverAnswered, {
        body: { session },
        signal: abort.signal,
        service: ACCESS_SERVICE,
        timeoutMs: ACCESS_WAIT_MS,
      }).then(
        (me) => !abort.signal.aborted && setReading((r) => ({ ...r, me, meFor: session })),
        fail,
      );
    } else {
      setReading((r) => (r.me ? { ...r, me: null, meFor: null } : r));
    }
    return () => abort.abort();
  }, [session, refresh]);
  // A member's record belongs to the session it was read with: after a sign-out, or while
  // another member's is read, there is none.
  const { grid, me, meFor, error } = reading;
  return { grid, me: session && meFor === session ? me : null, error };
}

export type ProposeResult = { ok: true; what: string; already: boolean } | { ok: false; error: string; needsCheckIns?: boolean };

export async function proposeAccessChange(change: AccessChange): Promise<ProposeResult> {
  const { instance } = activeEdition;
  const base = activeEdition.access?.base;
  if (!base) return { ok: false, error: `${instance.name} has no address for this yet.` };
  const fields = change.what === 'role' ? { ...change, person: change.person.trim().toLowerCase() } : change;
  const record = {
    v: 1,
    collective: instance.slug,
    on: new Date().toISOString().slice(0, 10),
    ...fields,
    why: change.why.trim(),
  };
  const id = await canonicalHash(record, 22);
  const signed = await checkIn('access', `access:${id}`);
  if (signed.status === 'needs-approval') {
    return { ok: false, needsCheckIns: true, error: 'Changes are signed with your check-in key, and check-ins are off on this computer.' };
  }
  if (signed.status === 'unsupported') return { ok: false, error: `${instance.name}'s sign-in cannot sign changes yet.` };
  if (signed.status === 'failed') return { ok: false, error: signed.error ?? 'That did not work.' };
  try {
    const answer = await callService<{ ok?: boolean; what?: string; already?: boolean; error?: string }>(
      serviceUrl(base, '/api/access/propose'),
      serverAnswered,
      { body: { change: record, grantId: liveGrantId() }, service: ACCESS_SERVICE },
    );
    if (answer.ok === false) return { ok: false, error: answer.error ?? 'That did not work.' };
    return { ok: true, what: answer.what ?? change.what, already: answer.already === true };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
