// The ledger's operations: minting and joining invites, hellos, check-ins and
// claims. They run one after the other through one queue, so an event, a
// retry and a reconcile never interleave; a failure does not stop the queue.
import { createListeners, failureText, type CheckInResult } from '../../../src/plugin-api';
import { helloLine, parseHello } from './hello';
import { invitePayload, inviteSession, privateInviteId, type InviteAnswer } from './invite';
import { isSettled, MAX_INVITES, MAX_JOINED_CONNS, readLedger, saveLedger, type InviteRecord, type TrustLedger } from './ledger';
import type { PrivateContact, PrivateMessage } from './program';

export interface TrustProgram {
  makeInvitation(): Promise<{ link: string; connId: string }>;
  join(link: string): Promise<string>;
  contacts(): Promise<PrivateContact[]>;
  history(contactId: number, count?: number): Promise<PrivateMessage[]>;
  send(contactId: number, text: string): Promise<unknown>;
}

export interface TrustDeps {
  program: TrustProgram;
  checkIn(session: string): Promise<CheckInResult>;
  post(body: Record<string, unknown>): Promise<InviteAnswer>;
  me(): { handle: string | null; did: string | null };
  /** The collective of the live check-in grant, when there is one. */
  collective(): string | undefined;
  hasGrant(): boolean;
  now?(): number;
}

export interface Minted {
  link: string;
  invite: InviteRecord;
  checkIn: CheckInResult;
}

const counted = (r: CheckInResult) => r.status === 'recorded' || r.status === 'already';

export class TrustKeeper {
  readonly ledger: TrustLedger = readLedger();
  /** Session strings whose check-in waits for an approval. */
  readonly waiting = new Set<string>();
  private readonly known = new Map<number, PrivateContact>();
  private tail: Promise<unknown> = Promise.resolve();
  private readonly changed = createListeners();

  constructor(private readonly deps: TrustDeps) {}

  readonly onChange = this.changed.subscribe;

  private save(): void {
    saveLedger(this.ledger);
    this.changed.notify();
  }

  private now(): number {
    return this.deps.now?.() ?? Date.now();
  }

  /** Runs `step` after every step queued before it. */
  private queue<T>(step: () => Promise<T>): Promise<T> {
    const run = this.tail.then(step);
    this.tail = run.catch(() => {});
    return run;
  }

  mint(): Promise<Minted> {
    return this.queue(async () => {
      const { link, connId } = await this.deps.program.makeInvitation();
      const { handle, did } = this.deps.me();
      const payload = await invitePayload(link, handle, did, this.now());
      const invite: InviteRecord = { inviteId: await privateInviteId(payload), payload, connId, checkedIn: false };
      this.ledger.invites = [invite, ...this.ledger.invites].slice(0, MAX_INVITES);
      this.save();
      try {
        await this.deps.post({ type: 'mint', payload });
      } catch (e) {
        invite.mintError = failureText(e);
        this.save();
      }
      const checkIn = await this.checkInFor(invite);
      return { link, invite, checkIn };
    });
  }

  join(link: string): Promise<void> {
    return this.queue(async () => {
      const connId = await this.deps.program.join(link);
      this.ledger.joinedConns = [connId, ...this.ledger.joinedConns.filter((c) => c !== connId)].slice(0, MAX_JOINED_CONNS);
      this.save();
    });
  }

  contactConnected(contact: PrivateContact): Promise<void> {
    return this.queue(() => this.connected(contact));
  }

  /** New messages: the contacts are read again, then each message is received. */
  messagesArrived(messages: PrivateMessage[]): Promise<PrivateContact[]> {
    return this.queue(async () => {
      const contacts = await this.readContacts();
      for (const m of messages) await this.receive(m);
      return contacts;
    });
  }

  /** Whether a retry has work: a grant exists and a check-in waits or an invite is not checked in. */
  needsRetry(): boolean {
    return this.deps.hasGrant() && (this.waiting.size > 0 || this.ledger.invites.some((i) => !i.checkedIn));
  }

  retry(): Promise<PrivateContact[]> {
    return this.queue(async () => {
      for (const invite of this.ledger.invites) if (!invite.checkedIn) await this.checkInFor(invite);
      for (const [id, joined] of Object.entries(this.ledger.joined)) if (!joined.replied) await this.answerJoined(Number(id));
      return this.reconcileNow();
    });
  }

  reconcile(): Promise<PrivateContact[]> {
    return this.queue(() => this.reconcileNow());
  }

  private async readContacts(): Promise<PrivateContact[]> {
    const contacts = await this.deps.program.contacts();
    for (const c of contacts) this.known.set(c.id, c);
    return contacts;
  }

  private async reconcileNow(): Promise<PrivateContact[]> {
    const contacts = await this.readContacts();
    for (const c of contacts) await this.connected(c);
    for (const c of contacts) {
      const fromInvite = this.ledger.invites.some((i) => i.contactId === c.id);
      const joined = !!c.connId && this.ledger.joinedConns.includes(c.connId);
      if (!fromInvite && !joined) continue;
      for (const m of await this.deps.program.history(c.id, 50)) await this.receive(m);
    }
    return contacts;
  }

  private async checkInFor(invite: InviteRecord): Promise<CheckInResult> {
    const session = inviteSession(invite.inviteId);
    const result = await this.deps.checkIn(session);
    invite.checkedIn = counted(result);
    if (result.status === 'needs-approval') this.waiting.add(session);
    else this.waiting.delete(session);
    this.save();
    return result;
  }

  private async connected(contact: PrivateContact): Promise<void> {
    this.known.set(contact.id, contact);
    const invite = contact.connId ? this.ledger.invites.find((i) => i.connId === contact.connId) : undefined;
    if (!invite) return;
    if (invite.contactId !== contact.id) {
      invite.contactId = contact.id;
      this.save();
    }
    if (!invite.checkedIn || invite.helloSent) return;
    const { handle, did } = this.deps.me();
    await this.deps.program.send(contact.id, helloLine({ did, handle, session: inviteSession(invite.inviteId) }));
    invite.helloSent = true;
    this.save();
  }

  private async receive(m: PrivateMessage): Promise<void> {
    if (m.mine) return;
    const hello = parseHello(m.text);
    if (!hello) return;
    const key = String(m.contactId);
    const invite = this.ledger.invites.find((i) => i.contactId === m.contactId);
    const peer = this.ledger.peers[key];
    const confirmed = !!invite && isSettled(invite.claim) && invite.claim.verified;
    // Once an invite is confirmed for a handle, a later hello can't rename the contact.
    if ((!peer || peer.handle !== hello.handle || peer.did !== hello.did) && !(confirmed && peer)) {
      this.ledger.peers[key] = { handle: hello.handle, did: hello.did };
      this.save();
    }

    if (hello.session) {
      const connId = this.known.get(m.contactId)?.connId;
      if (!connId || !this.ledger.joinedConns.includes(connId)) return;
      const joined = this.ledger.joined[key];
      if (joined && (joined.session !== hello.session || joined.replied)) return;
      if (!joined) {
        this.ledger.joined[key] = { session: hello.session };
        this.save();
      }
      await this.answerJoined(m.contactId);
      return;
    }

    if (!invite || !invite.helloSent || isSettled(invite.claim)) return;
    invite.theyCheckedIn = hello.checkedIn;
    const collective = this.deps.collective();
    try {
      const answer = await this.deps.post({
        type: 'claim',
        payload: invite.payload,
        to: hello.handle ?? null,
        toDid: hello.did ?? null,
        ...(collective ? { collective } : {}),
      });
      invite.claim = { verified: answer.verified === true, at: this.now() };
    } catch (e) {
      invite.claim = { error: failureText(e), at: this.now() };
    }
    this.save();
  }

  private async answerJoined(contactId: number): Promise<void> {
    const joined = this.ledger.joined[String(contactId)];
    if (!joined) return;
    const result = await this.deps.checkIn(joined.session);
    if (result.status === 'needs-approval') {
      this.waiting.add(joined.session);
      this.save();
      return;
    }
    this.waiting.delete(joined.session);
    joined.outcome = counted(result) ? result.status as 'recorded' | 'already' : 'failed';
    const { handle, did } = this.deps.me();
    await this.deps.program.send(contactId, helloLine({ did, handle, checkedIn: counted(result) }));
    joined.replied = true;
    this.save();
  }
}
