// Venues: a steward's screen shows a fresh signed code every minute, and a
// member checks in at a place by entering that code.
import { doorCall } from '../identity/signIn';
import { canonicalJson, londonDate } from './canonical';
import { checkIn, checkInsSupported, UNREACHABLE, type CheckInResult } from './checkins';
import { signWithCheckInKey } from './key';
import { liveGrant } from './store';

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

async function door(call: string, body: unknown): Promise<Record<string, unknown>> {
  try {
    return await doorCall(call, body);
  } catch {
    return {};
  }
}

/** The cells this member looks after (empty when check-ins are off or the door can't say). */
export async function placeSteward(): Promise<unknown[]> {
  const grant = liveGrant();
  if (!grant) return [];
  const answer = await door('place-steward', { grantId: grant.id });
  return Array.isArray(answer.cells) ? answer.cells : [];
}

export async function makeVenueAnchor(cell: string): Promise<{ code: string; window: number } | { error: string }> {
  const grant = liveGrant();
  if (!grant) return { error: 'Check-ins are off. Turn them on in Identity.' };
  const minute = Math.floor(Date.now() / 1000 / 60);
  const record = { type: 'venue-anchor:v1', steward: `pgrant:${grant.id}`, cell, window: minute, step: 60 };
  const sig = await signWithCheckInKey(canonicalJson(record));
  if (!sig) return { error: 'This computer has lost its check-in key. Turn check-ins on again.' };
  const answer = await door('anchor', { grantId: grant.id, anchor: { ...record, proof: { stamp_types: 'hexclaim:v2', sig } } });
  // An "ok" without a code is nothing the screen could show.
  const code = text(answer.code);
  if (answer.ok === true && code) return { code, window: minute };
  return { error: text(answer.error) ?? UNREACHABLE };
}

export async function checkInAtPlace(code: string): Promise<CheckInResult & { name?: string }> {
  const grant = liveGrant();
  if (!grant) return { status: checkInsSupported() ? 'needs-approval' : 'unsupported' };
  const answer = await door('place-lookup', { grantId: grant.id, code });
  const cell = text(answer.cell);
  if (!cell) return { status: 'failed', error: text(answer.error) ?? UNREACHABLE };
  const result = await checkIn('place', `place:${cell}@${londonDate()}`, text(answer.code));
  return { ...result, ...(text(answer.name) ? { name: text(answer.name) } : {}) };
}
