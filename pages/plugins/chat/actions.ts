// What the member does in chat: write, send, change a room's notifications,
// mark read, start or open a conversation, join, invite an outside address,
// and the name they show.
import type { MatrixClient, MatrixEvent, Room } from 'matrix-js-sdk';
import { activeEdition, callService, checkIn, londonDate, serviceUrl, ServiceError } from '../../src/plugin-api';
import { windowInView } from './alerts';
import type { ChatController } from './controller';
import { matrixText, notAnAddress, startFailure } from './failures';
import { findMentions, fitsInEvent, mentionCandidates, messageContent, TOO_LONG, type Mention } from './mentions';
import { isMatrixAddress, serverOf, type ChatPerson, type NotificationLevel } from './model';
import { writeDraft } from './session';

export function setDraft(chat: ChatController, roomId: string, text: string) {
  chat.set({ drafts: writeDraft(chat.state.drafts, roomId, text) });
}

/** The people a message in the room may mention. */
export function roomCandidates(client: MatrixClient | null, roomId: string | null): Mention[] {
  const room = roomId ? client?.getRoom(roomId) : null;
  if (!client || !room) return [];
  const members = room.getJoinedMembers().map((m) => ({ userId: m.userId, name: m.rawDisplayName }));
  return mentionCandidates(members, client.getUserId(), activeEdition.callRecorder);
}

/** Sends the text to the open room (or `roomId`); answers the error to show, or "". */
export async function send(chat: ChatController, raw: string, roomId = chat.state.openRoomId): Promise<string> {
  const client = chat.client;
  const text = raw.trim();
  if (!client || !roomId || !text) return '';
  // Measured before looking for mentions: the homeserver would refuse it anyway,
  // and searching a long paste for every member's name holds the window up.
  if (!fitsInEvent(messageContent(text, []))) return TOO_LONG;
  const content = messageContent(text, findMentions(text, roomCandidates(client, roomId)));
  if (!fitsInEvent(content)) return TOO_LONG;
  setDraft(chat, roomId, '');
  const txnId = client.makeTxnId();
  try {
    await client.sendEvent(roomId, 'm.room.message' as never, content as never, txnId);
  } catch (e) {
    const room = client.getRoom(roomId);
    const local = room?.getLiveTimeline().getEvents().find((ev) => ev.getTxnId() === txnId) ??
      room?.getPendingEvents().find((ev) => ev.getTxnId() === txnId);
    if (local) {
      try {
        client.cancelPendingEvent(local);
      } catch {
        /* already gone */
      }
    }
    const stored = chat.state.drafts[roomId];
    setDraft(chat, roomId, stored || text);
    chat.refresh();
    // The server ended the session (this message told so, or another request did and the client was stopped
    // under it): the message, back in the box meanwhile, goes once the member has signed in again.
    if ((e as { errcode?: string } | null)?.errcode === 'M_UNKNOWN_TOKEN' || chat.client !== client) {
      chat.afterSignIn.push(async () => {
        if ((chat.state.drafts[roomId] ?? '').trim() === text) await send(chat, text, roomId);
      });
      return '';
    }
    return matrixText(e, 'send failed');
  }
  void checkIn('chat', `chat:${roomId}@${londonDate()}`);
  return '';
}

/** Sets a room's level through the push rules; answers the error to show, or "". */
export async function setLevel(chat: ChatController, roomId: string, level: NotificationLevel): Promise<string> {
  const client = chat.client;
  if (!client) return '';
  const rules = client.pushRules?.global;
  try {
    if (rules?.override?.some((r) => r.rule_id === roomId)) await client.deletePushRule('global', 'override' as never, roomId);
    if (rules?.room?.some((r) => r.rule_id === roomId)) await client.deletePushRule('global', 'room' as never, roomId);
    if (level === 'mentions') await client.addPushRule('global', 'room' as never, roomId, { actions: [] });
    if (level === 'off') {
      await client.addPushRule('global', 'override' as never, roomId, {
        actions: [],
        conditions: [{ kind: 'event_match', key: 'room_id', pattern: roomId } as never],
      });
    }
  } catch {
    await rereadRules(client);
    chat.refresh();
    return 'Could not change notifications for this room.';
  }
  await rereadRules(client);
  chat.refresh();
  return '';
}

async function rereadRules(client: MatrixClient) {
  try {
    const rules = await client.getPushRules();
    client.pushRules = rules;
  } catch {
    /* keep the rules we had */
  }
}

// The read marker being written ("room event"), so the refreshes it causes don't write it again.
let marking: string | null = null;

/**
 * Read markers are written at most this often. A room that keeps talking while
 * the member reads it would otherwise cost a request for every message, and
 * then the marker's echo in the next sync: the first of a burst is marked at
 * once, the rest together once the time has passed, if the conversation is
 * still in view then (what came meanwhile was seen only if it is).
 */
export const readMarkerEvery = { ms: 1000 };
let markedAt = -Infinity;
let markLater: Promise<void> | null = null;

interface Unmarked {
  client: MatrixClient;
  room: Room;
  last: MatrixEvent;
}

/** The open room's last event that reached the server, when it isn't marked read yet. */
function unmarked(chat: ChatController): Unmarked | null {
  const client = chat.client;
  const roomId = chat.state.openRoomId;
  const room = roomId ? client?.getRoom(roomId) : null;
  if (!client || !room) return null;
  const events = room.getLiveTimeline().getEvents();
  let last: MatrixEvent | undefined;
  for (let i = events.length - 1; i >= 0 && !last; i -= 1) if (!(events[i].getId() ?? '~').startsWith('~')) last = events[i];
  if (!last) return null;
  const me = client.getUserId() ?? '';
  if (room.hasUserReadEvent(me, last.getId()!) && room.getUnreadNotificationCount('total' as never) === 0) return null;
  return { client, room, last };
}

/** Marks the open room read up to its last event that reached the server. */
export async function markRead(chat: ChatController) {
  // A marker is due already: it looks at what arrived meanwhile.
  if (markLater) return markLater;
  const found = unmarked(chat);
  if (!found) return;
  const wait = markedAt + readMarkerEvery.ms - performance.now();
  if (wait <= 0) return markNow(chat, found);
  markLater ??= new Promise<void>((resolve) => setTimeout(resolve, wait)).then(() => {
    markLater = null;
    // What arrived meanwhile is read again: the room may have moved on, or been marked elsewhere.
    const now = chat.conversationShown && windowInView() ? unmarked(chat) : null;
    if (now) return markNow(chat, now);
  });
  return markLater;
}

async function markNow(chat: ChatController, { client, room, last }: Unmarked) {
  const key = `${room.roomId} ${last.getId()}`;
  if (marking === key) return;
  marking = key;
  markedAt = performance.now();
  try {
    await client.setRoomReadMarkers(room.roomId, last.getId()!, last);
  } catch {
    return;
  } finally {
    if (marking === key) marking = null;
  }
  room.setUnreadNotificationCount('total' as never, 0);
  room.setUnreadNotificationCount('highlight' as never, 0);
  chat.refreshRoom(room.roomId);
}

async function addDirect(client: MatrixClient, userId: string, roomId: string) {
  try {
    const content = { ...((client.getAccountData('m.direct' as never)?.getContent() ?? {}) as Record<string, string[]>) };
    const list = Array.isArray(content[userId]) ? content[userId] : [];
    if (list.includes(roomId)) return;
    content[userId] = [...list, roomId];
    await client.setAccountData('m.direct' as never, content as never);
  } catch {
    /* tidying only: the room works without it */
  }
}

async function createDirect(chat: ChatController, userId: string): Promise<string> {
  const client = chat.client!;
  const { room_id } = await client.createRoom({ is_direct: true, invite: [userId], preset: 'trusted_private_chat' as never });
  await addDirect(client, userId, room_id);
  return room_id;
}

async function openWhenKnown(chat: ChatController, roomId: string) {
  await chat.waitForRoom(roomId);
  chat.refresh();
  chat.openRoom(roomId);
}

/** Starts a conversation with a Matrix address; answers the error to show, or "". */
export async function startConversation(chat: ChatController, address: string): Promise<string> {
  if (!chat.client) return '';
  if (!isMatrixAddress(address)) return notAnAddress(serverOf(chat.state.userId));
  try {
    await openWhenKnown(chat, await createDirect(chat, address));
    return '';
  } catch (e) {
    return startFailure(e, address);
  }
}

const joined = (room: Room | null | undefined) => room?.getMyMembership() === 'join';

/** Opens the conversation with a person, joining or making it as needed; answers the error to show, or "". */
export async function openPerson(chat: ChatController, person: ChatPerson): Promise<string> {
  const client = chat.client;
  if (!client) return '';
  const current = person.roomId ? client.getRoom(person.roomId) : null;
  if (current && joined(current)) {
    chat.openRoom(current.roomId);
    return '';
  }
  chat.set({ opening: person.userId });
  try {
    let roomId: string;
    if (current && current.getMyMembership() === 'invite') {
      await client.joinRoom(current.roomId);
      await addDirect(client, person.userId, current.roomId);
      roomId = current.roomId;
    } else {
      const theirs = [...chat.state.direct].filter(([, u]) => u === person.userId).map(([r]) => client.getRoom(r));
      const mine = theirs.find(joined) ?? theirs.find(Boolean);
      if (mine && joined(mine)) roomId = mine.roomId;
      else if (mine) {
        await client.joinRoom(mine.roomId);
        await addDirect(client, person.userId, mine.roomId);
        roomId = mine.roomId;
      } else {
        roomId = await createDirect(chat, person.userId);
      }
    }
    await openWhenKnown(chat, roomId);
    return '';
  } catch {
    return 'Could not open the conversation.';
  } finally {
    chat.set({ opening: null });
  }
}

export async function joinRoom(chat: ChatController, roomId: string): Promise<string> {
  try {
    await chat.client?.joinRoom(roomId);
    chat.refresh();
    chat.openRoom(roomId);
    return '';
  } catch {
    return 'Could not join the room.';
  }
}

/** Invites an address from another Matrix server into the members room; answers {ok, text}. */
export async function linkAddress(session: string, mxid: string): Promise<{ ok: boolean; text: string }> {
  try {
    const answer = await callService(serviceUrl(activeEdition.signIn.pair, 'matrix-link'), (s) => `The invite did not go (${s}).`, {
      body: { session, mxid },
    });
    const invited = typeof answer.invited === 'string' && answer.invited ? answer.invited : mxid;
    return { ok: true, text: `Invite sent to ${invited}.` };
  } catch (e) {
    return { ok: false, text: e instanceof ServiceError ? e.message : 'The invite did not go.' };
  }
}

export async function readDisplayName(client: MatrixClient): Promise<string> {
  const me = client.getUserId() ?? '';
  try {
    const profile = await client.getProfileInfo(me, 'displayname');
    if (profile.displayname) return profile.displayname;
  } catch {
    /* fall back to what the client knows */
  }
  return client.getUser(me)?.displayName ?? '';
}

/** Saves the name; answers {ok, text}. */
export async function saveDisplayName(client: MatrixClient, raw: string): Promise<{ ok: boolean; text: string }> {
  const name = raw.trim().slice(0, 64);
  if (!name) return { ok: false, text: 'The name did not save.' };
  try {
    await client.setDisplayName(name);
    return { ok: true, text: `People now see you as ${name}.` };
  } catch (e) {
    return { ok: false, text: matrixText(e, 'The name did not save.') };
  }
}
