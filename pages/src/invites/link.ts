// The invite link: the edition's join page with the invite itself after the
// "#", as base64url JSON, so it never reaches a server log on the way.
import { base64Url, base64UrlDecode } from '../identity/base64url';
import type { AccessLevel } from '../checkin/access';

export interface InvitePayload {
  v: 1;
  from: string | null;
  fromDid: string | null;
  inst: { slug: string; name: string; ostravineBase: string; matrixHomeserver: string };
  mode: 'desktop';
  app: string;
  room?: string;
  community?: string;
  note?: string;
  skin?: string;
  role?: string;
  access?: Record<string, AccessLevel>;
  ts: number;
  grant?: string;
}

export function inviteLink(base: string, payload: InvitePayload): string {
  return `${base}/join#${base64Url(new TextEncoder().encode(JSON.stringify(payload)))}`;
}

/** The payload of a pasted link (or of its fragment alone); null when it can't be read. */
export function readInviteLink(text: string): unknown {
  const trimmed = text.trim();
  const fragment = trimmed.slice(trimmed.lastIndexOf('#') + 1);
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(base64UrlDecode(fragment)));
  } catch {
    return null;
  }
}

/** The fields that name an invite; changing any of them makes it another invite. */
export interface InviteNaming {
  from: string | null;
  fromDid: string | null;
  slug: string;
  room?: string;
  community?: string;
  note?: string;
  ts: number;
}

export async function inviteId(n: InviteNaming): Promise<string> {
  const text = JSON.stringify({
    from: n.from ?? null,
    fromDid: n.fromDid ?? null,
    inst: n.slug,
    room: n.room || null,
    community: n.community || null,
    note: n.note || null,
    ts: n.ts,
  });
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  return Array.from(digest.slice(0, 8), (b) => b.toString(16).padStart(2, '0')).join('');
}
