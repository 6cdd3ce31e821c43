// Signing the role and levels an inviter set up, with the check-in key, so
// nobody can change them on the way.
import type { AccessLevel } from '../checkin/access';
import { canonicalHash } from '../checkin/canonical';
import { checkIn } from '../checkin/checkins';
import { liveGrantId } from '../checkin/store';
import type { EditionConfig } from '../edition/editions';

export type SignResult = { ok: true; grant: string } | { ok: false; error: string; needsCheckIns?: boolean };

const sorted = (levels: Record<string, AccessLevel>) =>
  Object.fromEntries(Object.keys(levels).sort().map((k) => [k, levels[k]]));

export async function signInviteRole(edition: EditionConfig, id: string, role: string, levels: Record<string, AccessLevel>): Promise<SignResult> {
  const name = edition.instance.name;
  if (!edition.access?.base) return { ok: false, error: `${name} has no address for roles yet.` };
  const hash = await canonicalHash({ levels: sorted(levels), role }, 12);
  const signed = await checkIn('invite', `invite:${id}:${hash}`);
  if (signed.status === 'needs-approval') {
    return { ok: false, needsCheckIns: true, error: 'A role on an invite is signed with your check-in key, and check-ins are off on this computer.' };
  }
  if (signed.status === 'unsupported') return { ok: false, error: `${name}'s sign-in cannot sign invites yet.` };
  if (signed.status === 'failed') return { ok: false, error: signed.error ?? 'That did not work.' };
  const grant = liveGrantId();
  if (!grant) return { ok: false, needsCheckIns: true, error: 'Check-ins turned off while signing. Turn them on and try again.' };
  return { ok: true, grant };
}

/** The key under which a signature stays good: the invite, the role and the overrides. */
export function signedRoleKey(id: string, role: string, overrides: Record<string, AccessLevel>): string {
  const pairs = Object.keys(overrides)
    .sort()
    .map((k) => [k, overrides[k]]);
  return `${id}:${role}:${JSON.stringify(pairs)}`;
}
