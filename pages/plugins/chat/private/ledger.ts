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

/**
 * The name shown for a contact: the handle its hello claimed, else the
 * program's name. A handle from a hello is only what the peer says, so it is
 * marked until an invite claim confirmed it.
 */
export function contactName(ledger: TrustLedger, contact: { id: number; name: string }): { name: string; unconfirmed: boolean } {
  const peer = ledger.peers[String(contact.id)];
  if (!peer) return { name: contact.name, unconfirmed: false };
  return { name: peer.handle, unconfirmed: !claimVerified(ledger, contact.id) };
}
