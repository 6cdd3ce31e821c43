// Invites: a claim records who brought the member in. A role set up on the
// invite is applied only when the inviter's check-in key signed it. Private
// chats' invites on the same route are answered by their own area.
import { answerPrivateInvite, isPrivateInvite } from './privateChats.mjs';

const unauthorised = { status: 401, body: { error: 'That sign-in is no longer valid.' } };

const claimsOf = (door) => (door.areas.inviteClaims ??= []);

export const routes = [
  {
    host: 'partner',
    route: 'POST /api/vantle/invite',
    answer: ({ door, body }) => {
      if (isPrivateInvite(body)) return answerPrivateInvite({ door, body });
      if (body?.type !== 'claim') return { status: 400, body: { error: 'Only claims are taken here.' } };
      const member = typeof body.session === 'string' ? door.sessions.get(body.session) : undefined;
      if (!member || member.revoked) return unauthorised;
      const payload = body.payload ?? {};
      const key = `${payload.from}:${payload.ts}`;
      const claims = claimsOf(door);
      const before = claims.find((c) => c.key === key && c.userId === member.userId);
      if (before) return { status: 200, body: { ok: true, access: before.role ? { status: 'already', outcome: 'approved' } : { status: 'none' } } };
      const signed = !!payload.grant && door.checkins.some((c) => c.verified && c.grantId === payload.grant && c.kind === 'invite');
      claims.push({ key, userId: member.userId, from: payload.from ?? null, role: signed ? payload.role ?? null : null });
      if (payload.role && !signed) return { status: 200, body: { ok: true, access: { status: 'failed', reason: 'That role was not signed by whoever invited you.' } } };
      if (!signed) return { status: 200, body: { ok: true, access: { status: 'none' } } };
      return { status: 200, body: { ok: true, access: { status: 'applied', what: `Bring ${member.displayName ?? 'them'} in as ${payload.role ?? 'member'}` } } };
    },
  },
];
