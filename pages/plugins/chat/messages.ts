// The open room's messages as the conversation shows them.
import type { MatrixClient, MatrixEvent, Room } from 'matrix-js-sdk';
import { mentionedIds, type Mention } from './mentions';
import { localPart, memberName } from './model';

export interface ChatMessage {
  id: string;
  sender: string;
  body: string;
  ts: number;
  mine: boolean;
  name: string;
  mentions: Mention[];
  forMe: boolean;
  txnId?: string;
  pending: boolean;
}

/** The name a room shows for a member: their member name, else the local part of their id. */
export function shownName(room: Room | null, userId: string): string {
  const name = memberName(room, userId);
  return name === userId ? localPart(userId) : name;
}

/** The parts of a message event the conversation reads. */
export interface MessageParts {
  id: string;
  sender: string;
  content: Record<string, unknown>;
  ts: number;
  txnId?: string;
  pending: boolean;
}

/** A message as shown; `nameOf` answers a member's name in the room, else null. */
export function messageOf(parts: MessageParts, nameOf: (userId: string) => string | null, me: string | null): ChatMessage {
  const { content, sender } = parts;
  const mentions = mentionedIds(content).map((userId) => ({ userId, name: nameOf(userId) ?? localPart(userId) }));
  const mine = sender === me;
  return {
    id: parts.id,
    sender,
    body: typeof content.body === 'string' ? content.body : '',
    ts: parts.ts,
    mine,
    name: nameOf(sender) ?? sender,
    mentions,
    forMe: !mine && !!me && mentions.some((m) => m.userId === me),
    txnId: parts.txnId,
    pending: parts.pending,
  };
}

/** What a reading of an event was made from: while all of it stands, the reading stands too. */
interface Reading {
  message: ChatMessage;
  /** The event's wire form, which a remote echo replaces. */
  event: object;
  unsigned: object | undefined;
  /** A redaction empties the content in place. */
  redacted: boolean;
  content: object;
  status: unknown;
  id: string | undefined;
  me: string | null;
  /** The raw member names of the sender and of everyone mentioned, as read. */
  names: (string | undefined)[];
}

const rawName = (room: Room, userId: string) => room.getMember(userId)?.rawDisplayName;

const namesOf = (room: Room, message: ChatMessage) => [rawName(room, message.sender), ...message.mentions.map((m) => rawName(room, m.userId))];

function readEvent(event: MatrixEvent, room: Room, me: string | null): ChatMessage {
  const unsignedTxn = (event.getUnsigned() as { transaction_id?: string }).transaction_id;
  const nameOf = (userId: string) => {
    const name = memberName(room, userId);
    return name === userId ? null : name;
  };
  const parts = {
    id: event.getId() ?? '',
    sender: event.getSender() ?? '',
    content: event.getContent() as Record<string, unknown>,
    ts: event.getTs(),
    txnId: event.getTxnId() ?? unsignedTxn,
    pending: event.status !== null && event.status !== undefined,
  };
  return messageOf(parts, nameOf, me);
}

const sameMentions = (a: Mention[], b: Mention[]) => a.length === b.length && a.every((m, i) => m.userId === b[i].userId && m.name === b[i].name);

/** Whether two readings of a message show the same. */
export const sameMessage = (a: ChatMessage, b: ChatMessage) =>
  a.id === b.id && a.sender === b.sender && a.body === b.body && a.ts === b.ts && a.mine === b.mine && a.name === b.name &&
  a.forMe === b.forMe && a.txnId === b.txnId && a.pending === b.pending && sameMentions(a.mentions, b.mentions);

// The last reading of each event. Every change of the open room (each new
// message, each read receipt) reads its whole timeline again, hundreds of
// events: one whose wire form, content, send state and names are as they were
// keeps its reading without being read again, and one read again that reads
// the same keeps its object, so a new message redraws only its own row.
const readings = new WeakMap<MatrixEvent, Reading>();

const stands = (r: Reading, event: MatrixEvent, room: Room, me: string | null) =>
  r.event === event.event &&
  r.unsigned === event.event.unsigned &&
  r.redacted === event.isRedacted() &&
  r.content === event.getContent() &&
  r.status === event.status &&
  r.id === event.getId() &&
  r.me === me &&
  rawName(room, r.message.sender) === r.names[0] &&
  r.message.mentions.every((m, i) => rawName(room, m.userId) === r.names[i + 1]);

export function toMessage(event: MatrixEvent, room: Room, me: string | null): ChatMessage {
  const before = readings.get(event);
  if (before && stands(before, event, room, me)) return before.message;
  const fresh = readEvent(event, room, me);
  const message = before && sameMessage(before.message, fresh) ? before.message : fresh;
  readings.set(event, {
    message,
    event: event.event,
    unsigned: event.event.unsigned,
    redacted: event.isRedacted(),
    content: event.getContent(),
    status: event.status,
    id: event.getId(),
    me,
    names: namesOf(room, message),
  });
  return message;
}

/** Every message of the room's live timeline (kept bounded in memory), local echoes included. */
export function roomMessages(client: MatrixClient, roomId: string | null): ChatMessage[] {
  const room = roomId ? client.getRoom(roomId) : null;
  if (!room) return [];
  const me = client.getUserId();
  const shown: ChatMessage[] = [];
  for (const event of room.getLiveTimeline().getEvents()) if (event.getType() === 'm.room.message') shown.push(toMessage(event, room, me));
  return shown;
}

/** Whether a new event of the open room should scroll the list: near the end, or the user's own. */
export const shouldFollow = (distanceFromEnd: number, mine: boolean) => mine || distanceFromEnd <= 64;

export const dayKey = (ts: number) => new Date(ts).toDateString();

/** A message sits under the one before it when the same person wrote it the same day within five minutes. */
export function groupedWithPrevious(previous: ChatMessage | undefined, message: ChatMessage): boolean {
  return !!previous && previous.sender === message.sender && dayKey(previous.ts) === dayKey(message.ts) && message.ts - previous.ts < 300000;
}
