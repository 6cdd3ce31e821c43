// Private chats' invites at the invite service: every mint and claim is
// recorded, and a claim is answered `verified` once the check-ins of both
// members for the invite's session are on record.
import { createHash } from 'node:crypto';

const recordsOf = (door) => (door.areas.privateInvites ??= { mints: [], claims: [] });

/** The invite's id, as the page names it: its identifying fields in a fixed order. */
export function privateInviteId(payload) {
  const text = JSON.stringify({
    from: payload.from ?? null,
    fromDid: payload.fromDid ?? null,
    inst: payload.inst?.slug ?? null,
    room: payload.room ?? null,
    community: payload.community ?? null,
    note: payload.note ?? null,
    ts: payload.ts ?? null,
  });
  return createHash('sha256').update(text).digest('hex').slice(0, 16);
}

/** Whether a body posted to the invite route is a private chat's invite. */
export function isPrivateInvite(body) {
  return body?.type === 'mint' || (typeof body?.payload?.note === 'string' && body.payload.note.startsWith('simplex:'));
}

export function answerPrivateInvite({ door, body }) {
  const payload = body?.payload;
  if (!payload || typeof payload !== 'object') return { status: 400, body: { error: 'An invite needs its payload.' } };
  const inviteId = privateInviteId(payload);
  const records = recordsOf(door);
  if (body.type === 'mint') {
    const deduped = records.mints.some((m) => m.inviteId === inviteId);
    if (!deduped) records.mints.push({ inviteId, payload });
    return { status: 200, body: { inviteId, deduped, verified: false } };
  }
  if (body.type === 'claim') {
    const session = `chat:simplex:${inviteId}`;
    const members = new Set(
      door.checkins.filter((c) => c.verified && c.session === session).map((c) => door.grants.get(c.grantId)?.userId ?? c.grantId),
    );
    const verified = members.size >= 2;
    const deduped = records.claims.some((c) => c.inviteId === inviteId);
    records.claims.push({ inviteId, to: body.to ?? null, toDid: body.toDid ?? null, collective: body.collective ?? null, verified });
    return { status: 200, body: { inviteId, deduped, verified } };
  }
  return { status: 400, body: { error: 'That is not a kind of invite.' } };
}

export const routes = [{ host: 'maker', route: 'POST /api/vantle/invite', answer: answerPrivateInvite }];
