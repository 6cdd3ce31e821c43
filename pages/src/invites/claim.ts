// Claiming an invite once signed in: the edition records who brought the
// member in and applies, or proposes, what the inviter set up.
import type { EditionConfig } from '../edition/editions';
import { failureText } from '../services/failure';
import { callService, serviceUrl } from '../services/service';
import { fieldsOf, textOf } from '../services/shape';
import { readInviteLink } from './link';
import { decides } from '../catalogue/roles';

export interface ClaimOutcome {
  status: string;
  what?: string;
  approvers?: string;
  outcome?: string;
  reason?: string;
}

export type ClaimResult = { ok: true; from: string | null; access: ClaimOutcome | null } | { ok: false; error: string };

interface Readable {
  v?: unknown;
  inst?: { slug?: unknown; name?: unknown };
  ts?: unknown;
  from?: unknown;
}

/** How long a claim waits for the invite service before it fails in place. */
export const CLAIM_WAIT_MS = 30_000;

/** The claim's outcome with each field of its type; an outcome without a status reads as none. */
function outcomeOf(v: unknown): ClaimOutcome | null {
  const o = fieldsOf(v);
  const status = textOf(o?.status);
  if (!o || !status) return null;
  const text = (key: string) => (textOf(o[key]) ? { [key]: o[key] as string } : {});
  return { status, ...text('what'), ...text('approvers'), ...text('outcome'), ...text('reason') };
}

export async function claimInvite(edition: EditionConfig, link: string, session: string): Promise<ClaimResult> {
  const name = edition.instance.name;
  const base = edition.invite?.base;
  if (!base) return { ok: false, error: `${name} has no address for invites yet.` };
  const payload = readInviteLink(link) as Readable | null;
  const slug = payload && typeof payload === 'object' ? payload.inst?.slug : undefined;
  if (!payload || typeof payload !== 'object' || payload.v !== 1 || typeof slug !== 'string' || !slug || typeof payload.ts !== 'number') {
    return { ok: false, error: "That doesn't look like an invite link." };
  }
  if (slug !== edition.instance.slug) {
    const theirs = typeof payload.inst?.name === 'string' && payload.inst.name ? payload.inst.name : slug;
    return { ok: false, error: `That invite is for ${theirs}, not ${name}.` };
  }
  try {
    const answer = await callService(
      serviceUrl(base, '/api/vantle/invite'),
      (status) => `The server answered ${status}.`,
      { body: { type: 'claim', payload, session }, service: `${name}'s server`, timeoutMs: CLAIM_WAIT_MS },
    );
    return { ok: true, from: typeof payload.from === 'string' ? payload.from : null, access: outcomeOf(answer.access) };
  } catch (e) {
    return { ok: false, error: failureText(e, `${name}'s server`, 'Could not reach the server.') };
  }
}

/** What the profile says once a claim is answered. */
export function claimNotice(result: ClaimResult, instanceName: string): { text: string; tone: 'ok' | 'danger' } {
  if (!result.ok) return { text: result.error, tone: 'danger' };
  const { from, access } = result;
  if (!access || access.status === 'none') return { text: `Recorded. ${instanceName} knows ${from ?? 'who'} brought you in.`, tone: 'ok' };
  switch (access.status) {
    case 'applied':
      return { text: access.what ? `Done: ${access.what.replace(/^Bring \S+ in as /, "you're in as ")}.` : 'Done.', tone: 'ok' };
    case 'proposed':
      return {
        text: `Recorded. What ${from ?? 'they'} set up for you is proposed, and ${decides(access.approvers)} it. Until then you're a member.`,
        tone: 'ok',
      };
    case 'already':
      if (access.outcome === 'approved') return { text: 'Already done: that invite was used before.', tone: 'ok' };
      if (access.outcome === 'declined') return { text: "That was declined, so you're a member.", tone: 'danger' };
      return { text: `Already recorded, and ${from ? `${from}'s` : 'the'} proposal is still waiting.`, tone: 'ok' };
    default:
      return { text: access.reason ?? 'That did not work.', tone: 'danger' };
  }
}
