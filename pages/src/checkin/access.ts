// Roles and access levels as the access service keeps them, and the signed
// proposal of a change.
import { useEffect, useState } from 'react';
import { activeEdition } from '../edition/collectives';
import { failureText } from '../services/failure';
import { callService, failureDetails, ServiceError, serviceUrl, unreadableText } from '../services/service';
import { fieldsOf, listOf, numberOf, textOf, textsOf, type Fields } from '../services/shape';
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
/** How long the grid and the member's record are waited for before the reader fails in place. */
export const ACCESS_WAIT_MS = 30_000;

const levelOf = (v: unknown): AccessLevel | undefined => accessLevels.find((l) => l.value === v)?.value;

function levelsOf(v: unknown): Record<string, AccessLevel> {
  const levels: Record<string, AccessLevel> = {};
  for (const [key, value] of Object.entries(fieldsOf(v) ?? {})) {
    const level = levelOf(value);
    if (level) levels[key] = level;
  }
  return levels;
}

/** The grid as the panels read it: roles with an id, known levels only; without roles or plugins it is no grid. */
export function accessGridOf(answer: Fields): AccessGrid {
  const roles = listOf(answer.roles)
    .map(fieldsOf)
    .filter((r): r is Fields => !!r && !!textOf(r.id))
    .map((r) => ({
      id: r.id as string,
      name: textOf(r.name) ?? (r.id as string),
      line: textOf(r.line) ?? '',
      ...(r.default === true ? { default: true } : {}),
      holders: numberOf(r.holders) ?? 0,
    }));
  const pluginFields = fieldsOf(answer.plugins);
  if (!roles.length && !pluginFields) {
    throw new ServiceError(unreadableText(ACCESS_SERVICE), 200, {}, 'no roles or plugins in the grid');
  }
  const plugins: AccessGrid['plugins'] = {};
  for (const [id, byRole] of Object.entries(pluginFields ?? {})) if (fieldsOf(byRole)) plugins[id] = levelsOf(byRole);
  const elsewhere: Record<string, string> = {};
  for (const [id, line] of Object.entries(fieldsOf(answer.elsewhere) ?? {})) if (textOf(line)) elsewhere[id] = line as string;
  return {
    roles,
    plugins,
    elsewhere,
    ...(textOf(answer.approvers) ? { approvers: answer.approvers as string } : {}),
    ...(Array.isArray(answer.proposals) ? { proposals: answer.proposals } : {}),
    ...(textOf(answer.line) ? { line: answer.line as string } : {}),
  };
}

/** The member's own record, read the same way: a missing list is empty, a missing flag false. */
export function accessMeOf(answer: Fields): AccessMe {
  const people = listOf(answer.people)
    .map(fieldsOf)
    .filter((p): p is Fields => !!p && !!textOf(p.userId))
    .map((p) => ({ userId: p.userId as string, roles: textsOf(p.roles) }));
  return {
    roles: textsOf(answer.roles),
    levels: levelsOf(answer.levels),
    approver: answer.approver === true,
    ...(Array.isArray(answer.proposals) ? { proposals: answer.proposals } : {}),
    ...(Array.isArray(answer.people) ? { people } : {}),
  };
}

type Reading = { grid: AccessGrid | null; me: AccessMe | null; meFor: string | null; error: string | null; details: string | null };

export function useAccess(session: string | null | undefined, refresh: unknown) {
  const [reading, setReading] = useState<Reading>({ grid: null, me: null, meFor: null, error: null, details: null });
  const base = activeEdition.access?.base;
  useEffect(() => {
    if (!base) return;
    const abort = new AbortController();
    setReading((r) => (r.error ? { ...r, error: null, details: null } : r));
    const fail = (e: unknown) => {
      if (!abort.signal.aborted) setReading((r) => ({ ...r, error: failureText(e, ACCESS_SERVICE), details: failureDetails(e) }));
    };
    const call = { signal: abort.signal, service: ACCESS_SERVICE, timeoutMs: ACCESS_WAIT_MS };
    callService(serviceUrl(base, '/api/access'), serverAnswered, call)
      // A refused read names its status, whatever the body says.
      .catch((e: unknown) => {
        throw e instanceof ServiceError && (e.status < 200 || e.status > 299) ? new Error(serverAnswered(e.status)) : e;
      })
      .then(accessGridOf)
      .then((grid) => !abort.signal.aborted && setReading((r) => ({ ...r, grid })), fail);
    if (session) {
      callService(serviceUrl(base, '/api/access/me'), serverAnswered, { ...call, body: { session } })
        .then(accessMeOf)
        .then((me) => !abort.signal.aborted && setReading((r) => ({ ...r, me, meFor: session })), fail);
    } else {
      setReading((r) => (r.me ? { ...r, me: null, meFor: null } : r));
    }
    return () => abort.abort();
  }, [base, session, refresh]);
  // A member's record belongs to the session it was read with: after a sign-out, or while
  // another member's is read, there is none.
  const { grid, me, meFor, error, details } = reading;
  const mine = session && meFor === session ? me : null;
  return { grid, me: mine, error, details, waiting: !!base && !error && (!grid || (!!session && !mine)) };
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
    const answer = await callService(
      serviceUrl(base, '/api/access/propose'),
      serverAnswered,
      { body: { change: record, grantId: liveGrantId() }, service: ACCESS_SERVICE, timeoutMs: ACCESS_WAIT_MS },
    );
    if (answer.ok === false) return { ok: false, error: textOf(answer.error) ?? 'That did not work.' };
    return { ok: true, what: textOf(answer.what) ?? change.what, already: answer.already === true };
  } catch (e) {
    return { ok: false, error: failureText(e, ACCESS_SERVICE) };
  }
}
