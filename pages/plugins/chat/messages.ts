// The open room's messages as the conversation shows them.
import type { MatrixClient, MatrixEvent, Room } from 'matrix-js-sdk';
import { mentionedIds, type Mention } from './mentions';
import { localPart, memberName } from './model';
import { answeredId, newContent, quotedSender, replacedId, withoutQuote } from './relations';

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
  /** Its sender has changed its text since. */
  edited: boolean;
  /** Whom the message answers, when it is a reply and that is known. */
  answers: Mention | null;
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
  /** The content as sent. */
  content: Record<string, unknown>;
  /** The new content of the sender's latest edit, if any. */
  edit?: Record<string, unknown> | null;
  ts: number;
  txnId?: string;
  pending: boolean;
}

/** The sender of a message at hand by its id, else null. */
export type SenderOf = (eventId: string) => string | null;

const bodyOf = (content: Record<string, unknown>) => (typeof content.body === 'string' ? content.body : '');

/**
 * A message as shown; `nameOf` answers a member's name in the room, else null.
 * A reply shows without the quote it carries of the message it answers, and
 * names whom it answers when that message is at hand or the quote says.
 */
export function messageOf(parts: MessageParts, nameOf: (userId: string) => string | null, me: string | null, senderOf?: SenderOf): ChatMessage {
  const { sender } = parts;
  const content = parts.edit ?? parts.content;
  const mentions = mentionedIds(content).map((userId) => ({ userId, name: nameOf(userId) ?? localPart(userId) }));
  const mine = sender === me;
  const answered = answeredId(parts.content);
  const answersId = answered ? senderOf?.(answered) ?? quotedSender(bodyOf(parts.content)) : null;
  return {
    id: parts.id,
    sender,
    body: answered ? withoutQuote(bodyOf(content)) : bodyOf(content),
    ts: parts.ts,
    mine,
    name: nameOf(sender) ?? sender,
    mentions,
    forMe: !mine && !!me && mentions.some((m) => m.userId === me),
    txnId: parts.txnId,
    pending: parts.pending,
    edited: !!parts.edit,
    answers: answersId ? { userId: answersId, name: nameOf(answersId) ?? localPart(answersId) } : null,
  };
}

/** Whether an event of a timeline shows as a message: an edit or a deleted message does not. */
export const shownAsMessage = (type: string, content: Record<string, unknown>, redacted: boolean) =>
  type === 'm.room.message' && !redacted && !replacedId(content);

/** What a reading of an event was made from: while all of it stands, the reading stands too. */
interface Reading {
  message: ChatMessage;
  /** The event's wire form, which a remote echo replaces. */
  event: object;
  unsigned: object | undefined;
  /** A redaction empties the content in place. */
  redacted: boolean;
  content: object;
  /** The edit shown, which a later edit or its redaction replaces. */
  edit: MatrixEvent | null;
  /** The message a reply answers while it isn't at hand: once it is, it names whom the reply answers. */
  unanswered: string | null;
  status: unknown;
  id: string | undefined;
  me: string | null;
  /** The raw member names of the sender and of everyone mentioned, as read. */
  names: (string | undefined)[];
}

const rawName = (room: Room, userId: string) => room.getMember(userId)?.rawDisplayName;

const namesOf = (room: Room, message: ChatMessage) => [
  rawName(room, message.sender),
  ...message.mentions.map((m) => rawName(room, m.userId)),
  ...(message.answers ? [rawName(room, message.answers.userId)] : []),
];

/** The edit that stands for a message: only its own sender's counts. */
function editOf(event: MatrixEvent): MatrixEvent | null {
  const edit = event.replacingEvent();
  return edit && edit.getSender() === event.getSender() && !edit.isRedacted() && newContent(edit.getContent()) ? edit : null;
}

function readEvent(event: MatrixEvent, room: Room, me: string | null, senderOf: SenderOf): ChatMessage {
  const unsignedTxn = (event.getUnsigned() as { transaction_id?: string }).transaction_id;
  const nameOf = (userId: string) => {
    const name = memberName(room, userId);
    return name === userId ? null : name;
  };
  const parts = {
    id: event.getId() ?? '',
    sender: event.getSender() ?? '',
    content: event.getOriginalContent() as Record<string, unknown>,
    edit: newContent(editOf(event)?.getContent() ?? {}),
    ts: event.getTs(),
    txnId: event.getTxnId() ?? unsignedTxn,
    pending: event.status !== null && event.status !== undefined,
  };
  return messageOf(parts, nameOf, me, senderOf);
}

const sameMentions = (a: Mention[], b: Mention[]) => a.length === b.length && a.every((m, i) => m.userId === b[i].userId && m.name === b[i].name);

/** Whether two readings of a message show the same. */
export const sameMessage = (a: ChatMessage, b: ChatMessage) =>
  a.id === b.id && a.sender === b.sender && a.body === b.body && a.ts === b.ts && a.mine === b.mine && a.name === b.name &&
  a.forMe === b.forMe && a.txnId === b.txnId && a.pending === b.pending && sameMentions(a.mentions, b.mentions) &&
  a.edited === b.edited && sameMentions(a.answers ? [a.answers] : [], b.answers ? [b.answers] : []);

// The last reading of each event. Every change of the open room (each new
// message, each read receipt) reads its whole timeline again, hundreds of
// events: one whose wire form, content, send state and names are as they were
// keeps its reading without being read again, and one read again that reads
// the same keeps its object, so a new message redraws only its own row.
const readings = new WeakMap<MatrixEvent, Reading>();

const stands = (r: Reading, event: MatrixEvent, room: Room, me: string | null, senderOf: SenderOf) =>
  r.event === event.event &&
  r.unsigned === event.event.unsigned &&
  r.redacted === event.isRedacted() &&
  r.content === event.getOriginalContent() &&
  r.edit === editOf(event) &&
  r.status === event.status &&
  r.id === event.getId() &&
  r.me === me &&
  rawName(room, r.message.sender) === r.names[0] &&
  r.message.mentions.every((m, i) => rawName(room, m.userId) === r.names[i + 1]) &&
  (!r.message.answers || rawName(room, r.message.answers.userId) === r.names.at(-1)) &&
  (!r.unanswered || !senderOf(r.unanswered));

const noSenders: SenderOf = () => null;

export function toMessage(event: MatrixEvent, room: Room, me: string | null, senderOf = noSenders): ChatMessage {
  const before = readings.get(event);
  if (before && stands(before, event, room, me, senderOf)) return before.message;
  const fresh = readEvent(event, room, me, senderOf);
  const message = before && sameMessage(before.message, fresh) ? before.message : fresh;
  const answered = answeredId(event.getOriginalContent());
  readings.set(event, {
    message,
    event: event.event,
    unsigned: event.event.unsigned,
    redacted: event.isRedacted(),
    content: event.getOriginalContent(),
    edit: editOf(event),
    unanswered: answered && !senderOf(answered) ? answered : null,
    status: event.status,
    id: event.getId(),
    me,
    names: namesOf(room, message),
  });
  return message;
}

/**
 * Every message of the room's live timeline (kept bounded in memory), local
 * echoes included; an edit shows in the message it edits, and a deleted
 * message not at all.
 */
export function roomMessages(client: MatrixClient, roomId: string | null): ChatMessage[] {
  const room = roomId ? client.getRoom(roomId) : null;
  if (!room) return [];
  const me = client.getUserId();
  const events = room.getLiveTimeline().getEvents();
  // Made only when a reply needs it, once for the whole timeline.
  let senders: Map<string, string> | null = null;
  const senderOf: SenderOf = (id) => {
    senders ??= new Map(events.map((e) => [e.getId() ?? '', e.getSender() ?? '']));
    return senders.get(id) || null;
  };
  const shown: ChatMessage[] = [];
  for (const event of events) {
    if (shownAsMessage(event.getType(), event.getWireContent(), event.isRedacted())) shown.push(toMessage(event, room, me, senderOf));
  }
  return shown;
}

/** Whether a new event of the open room should scroll the list: near the end, or the user's own. */
export const shouldFollow = (distanceFromEnd: number, mine: boolean) => mine || distanceFromEnd <= 64;

export const dayKey = (ts: number) => new Date(ts).toDateString();

/** A message sits under the one before it when the same person wrote it the same day within five minutes. */
export function groupedWithPrevious(previous: ChatMessage | undefined, message: ChatMessage): boolean {
  return !!previous && previous.sender === message.sender && dayKey(previous.ts) === dayKey(message.ts) && message.ts - previous.ts < 300000;
}
