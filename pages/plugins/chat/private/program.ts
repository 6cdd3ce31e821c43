// The program's commands the page uses, and the shapes read from its answers.
import { DEFAULT_TIMEOUT_MS, type Json, type SimplexClient } from './client';

export interface PrivateContact {
  id: number;
  name: string;
  connId?: string;
}

export interface PrivateMessage {
  id: number;
  contactId: number;
  mine: boolean;
  text: string;
  at: string;
}

const obj = (v: unknown): Json => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : {});
const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** The reason the program gives for an answer of the wrong type. */
export function saidNo(resp: Json): Error {
  const chatError = resp.chatError === undefined ? undefined : obj(resp.chatError);
  const at = chatError ?? resp;
  const reason =
    str(obj(obj(at.errorType)).message) ??
    str(obj(at.storeError).type) ??
    str(obj(at.agentError).type) ??
    str(obj(at.errorType).type) ??
    str(at.type) ??
    'unknown';
  return new Error(`private messages said no: ${reason}`);
}

export function toContact(value: unknown): PrivateContact | null {
  const c = obj(value);
  if (typeof c.contactId !== 'number' || !Number.isFinite(c.contactId)) return null;
  const name = str(obj(c.profile).displayName) || str(c.localDisplayName) || 'someone';
  const connId = str(obj(c.activeConn).agentConnId);
  return { id: c.contactId, name, ...(connId ? { connId } : {}) };
}

/** A text item sent or received in a direct chat, else null. */
export function toMessage(value: unknown, contactId: number): PrivateMessage | null {
  const item = obj(value);
  const dir = str(obj(item.chatDir).type);
  if (dir !== 'directSnd' && dir !== 'directRcv') return null;
  const text = str(obj(obj(item.content).msgContent).text);
  const meta = obj(item.meta);
  if (text === undefined || typeof meta.itemId !== 'number') return null;
  return { id: meta.itemId, contactId, mine: dir === 'directSnd', text, at: str(meta.itemTs) ?? '' };
}

/** The direct messages of a "newChatItems" event. */
export function eventMessages(event: Json): PrivateMessage[] {
  const items = Array.isArray(event.chatItems) ? event.chatItems : [];
  const out: PrivateMessage[] = [];
  for (const entry of items) {
    const info = obj(obj(entry).chatInfo);
    if (info.type !== 'direct') continue;
    const contactId = obj(info.contact).contactId;
    if (typeof contactId !== 'number') continue;
    const message = toMessage(obj(entry).chatItem, contactId);
    if (message) out.push(message);
  }
  return out;
}

/** The program as the page drives it; the user id is asked once and kept. */
export class Program {
  private userId: Promise<number> | null = null;

  constructor(readonly client: SimplexClient) {}

  private async expect(cmd: string, types: string[], timeoutMs = DEFAULT_TIMEOUT_MS): Promise<Json> {
    const resp = await this.client.command(cmd, timeoutMs);
    if (!types.includes(String(resp.type))) throw saidNo(resp);
    return resp;
  }

  user(): Promise<number> {
    this.userId ??= this.expect('/user', ['activeUser']).then((r) => {
      const id = obj(r.user).userId;
      if (typeof id !== 'number') throw saidNo(r);
      return id;
    });
    this.userId.catch(() => (this.userId = null));
    return this.userId;
  }

  async makeInvitation(): Promise<{ link: string; connId: string }> {
    const resp = await this.expect(`/_connect ${await this.user()}`, ['invitation'], 30_000);
    const link = obj(resp.connLinkInvitation).connFullLink;
    if (typeof link !== 'string') throw new Error('private messages made no link');
    return { link, connId: str(obj(resp.connection).pccAgentConnId) ?? '' };
  }

  async join(link: string): Promise<string> {
    const resp = await this.expect(`/_connect ${await this.user()} ${link.trim()}`, ['sentConfirmation', 'sentInvitation'], 30_000);
    return str(obj(resp.connection).pccAgentConnId) ?? '';
  }

  async contacts(): Promise<PrivateContact[]> {
    const resp = await this.expect(`/_contacts ${await this.user()}`, ['contactsList']);
    return (Array.isArray(resp.contacts) ? resp.contacts : []).map(toContact).filter((c): c is PrivateContact => !!c);
  }

  async history(contactId: number, count = 100): Promise<PrivateMessage[]> {
    const resp = await this.expect(`/_get chat @${contactId} count=${count}`, ['apiChat']);
    const items = obj(resp.chat).chatItems;
    return (Array.isArray(items) ? items : []).map((i) => toMessage(i, contactId)).filter((m): m is PrivateMessage => !!m);
  }

  /** Sends a text; answers the sent items as messages. */
  async send(contactId: number, text: string): Promise<PrivateMessage[]> {
    const items = JSON.stringify([{ msgContent: { type: 'text', text } }]);
    return eventMessages(await this.expect(`/_send @${contactId} json ${items}`, ['newChatItems']));
  }
}
