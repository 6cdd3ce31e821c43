// Invites at the edition's invite service: the payload, its id, and the post
// that always goes through the back end.
import { activeEdition, instance, inviteId, invokeBackend } from '../../../src/plugin-api';

export interface PrivateInvitePayload {
  v: 1;
  from: string | null;
  fromDid: string | null;
  inst: { slug: string; name: string };
  room: null;
  community: null;
  note: string;
  ts: number;
}

export interface InviteAnswer {
  inviteId?: string;
  deduped?: boolean;
  verified?: boolean;
}

const INVITE_PATH = '/api/vantle/invite';

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export async function invitePayload(link: string, from: string | null, fromDid: string | null, ts = Date.now()): Promise<PrivateInvitePayload> {
  const note = `simplex:${(await sha256Hex(link)).slice(0, 12)}`;
  return { v: 1, from, fromDid, inst: { slug: instance.slug, name: instance.name }, room: null, community: null, note, ts };
}

/** The invite's id, named by the same fields as every other invite. */
export const privateInviteId = (p: PrivateInvitePayload) =>
  inviteId({ from: p.from, fromDid: p.fromDid, slug: p.inst.slug, note: p.note, ts: p.ts });

export const inviteSession = (id: string) => `chat:simplex:${id}`;

/** Where invites are posted: the edition's invite service, else the collective's origin. */
export function inviteUrl(): string {
  const base = activeEdition.invite?.base || instance.ostravineBase || activeEdition.origin;
  return base.replace(/\/$/, '') + INVITE_PATH;
}

/** Posts one invite body through the back end; the service's refusal is a failure. */
export async function postInvite(body: Record<string, unknown>, url = inviteUrl()): Promise<InviteAnswer> {
  const parsed = new URL(url);
  if (parsed.pathname !== INVITE_PATH) throw new Error('private messages post only invites');
  const reply = await invokeBackend<{ status: number; body: unknown }>('simplex_invite_post', { base: parsed.origin, body });
  const answer = (reply?.body && typeof reply.body === 'object' ? reply.body : {}) as Record<string, unknown>;
  const ok = reply.status >= 200 && reply.status < 300;
  if (!ok || answer.error) {
    const error = typeof answer.error === 'string' ? answer.error : '';
    throw new Error(`invite sink: ${reply.status} ${error}`.trim());
  }
  return {
    inviteId: typeof answer.inviteId === 'string' ? answer.inviteId : undefined,
    deduped: answer.deduped === true,
    verified: answer.verified === true,
  };
}
