// The trust ledger: what this member's invites and joined links reached, kept
// per collective so a later retry or reconcile can finish what was started.
import { readJson, writeJson } from '../../../src/plugin-api';
import type { PrivateInvitePayload } from './invite';

export const LEDGER_KEY = 'vantle.simplex.trust.v1';
export const MAX_INVITES = 50;
export const MAX_JOINED_CONNS = 100;

export type Claim = { verified: boolean; at: number } | { error: string; at: number };

export interface InviteRecord {
  inviteId: string;
  payload: PrivateInvitePayload;
  connId: string;
  checkedIn: boolean;
  mintError?: string;
  contactId?: number;
  helloSent?: boolean;
  theyCheckedIn?: boolean;
  claim?: Claim;
}

export interface JoinedRecord {
  session: string;
  replied?: boolean;
  outcome?: 'recorded' | 'already' | 'failed';
}

export interface TrustLedger {
  invites: InviteRecord[];
  joinedConns: string[];
  joined: Record<string, JoinedRecord>;
  peers: Record<string, { handle: string; did: string | null }>;
}

const record = <T>(v: unknown): Record<string, T> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, T>) : {});

export function readLedger(): TrustLedger {
  const stored = readJson(LEDGER_KEY) as Partial<TrustLedger> | null;
  if (!stored || typeof stored !== 'object' || !Array.isArray(stored.invites)) return { invites: [], joinedConns: [], joined: {}, peers: {} };
  return {
    invites: stored.invites.filter((i) => i && typeof i === 'object' && typeof i.inviteId === 'string').slice(0, MAX_INVITES),
    joinedConns: Array.isArray(stored.joinedConns) ? stored.joinedConns.filter((c) => typeof c === 'string').slice(0, MAX_JOINED_CONNS) : [],
    joined: record<JoinedRecord>(stored.joined),
    peers: record<{ handle: string; did: string | null }>(stored.peers),
  };
}

export function saveLedger(ledger: TrustLedger): void {
  writeJson(LEDGER_KEY, ledger);
}

export const isSettled = (claim: Claim | undefined): claim is { verified: boolean; at: number } => !!claim && 'verified' in claim;

export const inviteOf = (ledger: TrustLedger, contactId: number) => ledger.invites.find((i) => i.contactId === contactId);

/** The line under a contact's name about the invite it came from; null when it came from none. */
export function inviteState(ledger: TrustLedger, contactId: number): string | null {
  const invite = inviteOf(ledger, contactId);
  if (!invite) return null;
  const claim = invite.claim;
  if (isSettled(claim)) return claim.verified ? 'You invited them. Recorded as a real invite.' : 'You invited them. Recorded, not yet confirmed by both check-ins.';
  if (claim) return "You invited them. The invite couldn't be recorded yet.";
  if (invite.checkedIn && invite.helloSent) return 'You invited them. Waiting for them to check in.';
  if (invite.checkedIn) return 'You invited them.';
  return 'You invited them. Waiting for your check-in.';
}

export const claimVerified = (ledger: TrustLedger, contactId: number) => {
  const claim = inviteOf(ledger, contactId)?.claim;
  return isSettled(claim) && claim.verified;
};

// Embeddings, overrides, isolates and marks: in a name the peer chose, they
// could turn around the text shown beside it ("(unconfirmed)", the invite line).
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

/** The most characters of a peer's name shown. */
export const NAME_LIMIT = 64;

/** A name a peer chose, as it may be shown: no direction controls, on one line, cut to a sane length. */
export function shownName(raw: string): string {
  const chars = Array.from(raw.replace(BIDI_CONTROLS, '').replace(/\s+/g, ' ').trim());
  if (!chars.length) return 'someone';
  return chars.length > NAME_LIMIT ? `${chars.slice(0, NAME_LIMIT - 1).join('').trimEnd()}…` : chars.join('');
}

/**
 * The name shown for a contact: the handle its hello claimed, else the
 * program's name. A handle from a hello is only what the peer says, so it is
 * marked until an invite claim confirmed it.
 */
export function contactName(ledger: TrustLedger, contact: { id: number; name: string }): { name: string; unconfirmed: boolean } {
  const peer = ledger.peers[String(contact.id)];
  if (!peer) return { name: shownName(contact.name), unconfirmed: false };
  return { name: shownName(peer.handle), unconfirmed: !claimVerified(ledger, contact.id) };
}
