// The chat connection: opening chat through the sign-in service, the Matrix
// client (one at a time, loaded when first needed, no crypto store), the
// lists the screens show, and signing out of chat. Screens read `state` and
// subscribe; calls use the same client through `client`.
import type { MatrixClient, MatrixEvent, Room, RoomState } from 'matrix-js-sdk';
import { activeEdition, callService, createListeners, failureText, readJson, removeKey, reportSessionRejected, serviceUrl, ServiceError, SLOW_NOTICE_MS } from '../../src/plugin-api';
import { alertFor, windowInView } from './alerts';
import { ConnectionWatch } from './connection';
import { failureWords, noAnswer } from './failures';
import { homeserverFetch, retrySends, type HomeserverFetch, type Outcome, type Trouble } from './homeserver';
import { loadAllMembers, loadRoomMembers } from './members';
import { roomMessages, type ChatMessage } from './messages';
import { firstRoom, listsRoom, roomSinceUrl, syncedRooms, syncPreview, syncRoom, withLeave, type ChatPreview } from './preview';
import { pacedSyncs } from './pace';
import { sliceSync } from './slices';
import { byName, directRooms, groupRooms, keepSame, levelOf, people, SERVICE_ACCOUNT_PREFIX, updatePeople, updateRooms, type ChatPerson, type ChatRoom } from './model';
import { DRAFTS_KEY, forgetSession, readDrafts, readFirstRoom, readSession, saveSession, SESSION_KEY, writeFirstRoom, type MatrixSession } from './session';
import { FIRST_TIMELINE, hasOlder, readOlder, timelineBounds, trimTimeline } from './timeline';

export type Connection = 'loggedout' | 'connecting' | 'ready';

/** Whether the open room has older messages on the homeserver than those in memory ('failed': reading them back failed). */
export type History = 'more' | 'loading' | 'start' | 'failed';

export interface ChatState {
  connection: Connection;
  notOpen: boolean;
  /** What failed, in plain words. */
  error: string;
  /** The words the failure came with (the homeserver's or the library's), for the "Details" line. */
  details: string;
  /** A kept login that did not connect: the server never answered, or answered with a failure. */
  stalled: 'unreachable' | 'failed' | 'ended' | null;
  /** A login is kept on this computer: chat opens for a returning member, not for the first time. */
  returning: boolean;
  /** What is wrong with the homeserver's answers while the client keeps trying (no answer at all: the connection is lost). */
  trouble: Trouble | null;
  /** A message is being sent again: what the homeserver's last answer to it was. */
  sending: Trouble | null;
  userId: string | null;
  direct: Map<string, string>;
  rooms: ChatRoom[];
  people: ChatPerson[];
  openRoomId: string | null;
  messages: ChatMessage[];
  history: History;
  /** Why reading older messages back failed, when the homeserver's answer said (else null). */
  historyTrouble: Trouble | null;
  drafts: Record<string, string>;
  opening: string | null;
  /** While connecting: the first room's messages from the first sync, before the library has taken in every room. */
  preview: ChatPreview | null;
  /**
   * Counts changes of the open room's state (its members, its call, its recording), so the screens that read
   * those straight from the client draw again, though none of the lists changed.
   */
  openRoomState: number;
  /** The first sync's rooms are still coming in: the lists are not whole yet. */
  roomsComing: boolean;
  /** While they come: the rooms handed to the library so far, of how many (null until the whole first sync is in). */
  roomsCount: { have: number; of: number | null } | null;
}

const initial = (): ChatState => ({
  connection: 'loggedout',
  notOpen: false,
  error: '',
  details: '',
  stalled: null,
  returning: false,
  trouble: null,
  sending: null,
  userId: null,
  direct: new Map(),
  rooms: [],
  people: [],
  openRoomId: null,
  messages: [],
  history: 'start',
  historyTrouble: null,
  drafts: readDrafts(),
  opening: null,
  preview: null,
  openRoomState: 0,
  roomsComing: false,
  roomsCount: null,
});

type Sdk = typeof import('matrix-js-sdk');
let sdk: Promise<Sdk> | undefined;
export function loadMatrix(): Promise<Sdk> {
  sdk ??= Promise.all([import('matrix-js-sdk'), import('matrix-js-sdk/lib/logger.js')]).then(([m, log]) => {
    // The library logs every request; keep the console for what goes wrong.
    (log.logger as unknown as { setLevel?: (l: string) => void }).setLevel?.('warn');
    // Its call sessions' manager logs an error for each state event of a room the first sync is still setting up
    // (eight for each room): thousands of console errors at a large account, each one costly in the web engine.
    (log.logger.getChild('[MatrixRTCSessionManager]') as unknown as { setLevel?: (l: string) => void }).setLevel?.('silent');
    return m;
  }, (e) => {
    // A load that failed (ahead of time or not) is tried afresh the next time.
    sdk = undefined;
    throw e;
  });
  return sdk;
}

/** After the next frame is drawn (or a moment, where a hidden window draws none). */
const drawn = () =>
  new Promise<void>((resolve) => {
    const fallback = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0),
    );
  });

const message = (e: unknown, fallback: string) => (e instanceof Error && e.message) || fallback;

export const CHAT_UNREACHABLE = "Couldn't reach your chat server. Your chat login is kept on this computer: try again in a moment.";
export const CHAT_FAILED = 'Your chat server had a problem opening chat. Your chat login is kept on this computer: try again in a moment.';
/** The server ended this app's session with it (a soft logout): only signing in again brings chat back. */
export const CHAT_ENDED = "Your chat server ended this app's session and signed it out of chat. Sign in again to go on.";
export const CHAT_TOO_SLOW = "Your chat server didn't answer in time. Your chat login is kept on this computer: try again in a moment.";
export const CHAT_SLOW = 'Your chat server is slow to answer. Still trying…';
const KEPT = 'Your chat login is kept on this computer: try again in a moment.';
/** Why opening chat failed, when the server answered with something the app can't use. */
export const OPEN_FAILED: Partial<Record<Trouble, string>> = {
  slowDown: `Your chat server asks this app to slow down. ${KEPT}`,
  unreadable: `Your chat server sent an answer this app can't read. ${KEPT}`,
  tooBig: `Your chat server sent more than this app reads. ${KEPT}`,
};
/**
 * How long opening chat may take before it fails in place. A slow server is
 * not a dead one: opening takes five questions in a row (who-am-I, versions,
 * push rules, the sync filter, the first sync), so a server that takes 15 s
 * over each still opens.
 */
export const openLimit = { ms: 120_000 };
/** How long a room read as chat was asked for stands for it: a click's screen loads well within it. */
const ROOM_AHEAD_FRESH_MS = 10_000;

/**
 * The whole people list is read again at most this often while memberships
 * keep changing: a thousand rooms' members arrive one room after another,
 * and each reading goes through every room's members.
 */
export const PEOPLE_EVERY_MS = 500;

/** How often the lists are read whole while the first sync's rooms come in, a slice every few milliseconds. */
export const WHOLE_EVERY_MS = 300;

class TooSlow extends Error {}

/** Whether the library's failure is the server's soft logout. */
const softLogout = (e: unknown) => (e as { data?: { soft_logout?: unknown } } | null)?.data?.soft_logout === true;

interface WhoAmI {
  deviceId: string | null;
  /** The server no longer knows the token. */
  rejected: boolean;
  /** It says so as a soft logout: the session ended, to be signed into again. */
  ended?: boolean;
  /** The server never answered: the engine's words, else null. */
  unreachable: string | null;
}

/** The device id of a login, or null; a token the server no longer knows, or no answer at all, is reported as such. */
async function whoAmI(session: MatrixSession, signal: AbortSignal, ask: typeof fetch): Promise<WhoAmI> {
  let response: Response;
  try {
    response = await ask(serviceUrl(session.baseUrl, '/_matrix/client/v3/account/whoami'), { headers: { Authorization: `Bearer ${session.accessToken}` }, signal });
  } catch {
    return { deviceId: null, rejected: false, unreachable: `No answer from ${session.baseUrl}.` };
  }
  if (response.status === 401) {
    const said = (await response.json().catch(() => null)) as { soft_logout?: unknown } | null;
    return { deviceId: null, rejected: true, ended: said?.soft_logout === true, unreachable: null };
  }
  try {
    const answer = (await response.json()) as { device_id?: unknown };
    return { deviceId: typeof answer.device_id === 'string' ? answer.device_id : null, rejected: false, unreachable: null };
  } catch {
    return { deviceId: null, rejected: false, unreachable: null };
  }
}

/** The library's first sync request, kept to ask it again whole; `from` is where the room read ahead was read. */
interface Asked {
  url: string;
  init: RequestInit;
  from: string;
}
/** The whole first sync as it came: its answer, else the failure to hand the library. */
type Whole = { answer: unknown } | { failure: Response };
/** The whole first sync on its way, and what stops it. */
interface Coming {
  answer: Promise<Whole>;
  stop: AbortController;
}

/** A good answer's body, parsed once by the homeserver fetch (which reads it as often as asked), and the response to hand on. */
async function readAnswer(response: Response) {
  const answer = (await response.json().catch(() => undefined)) as unknown;
  return { answer, again: () => response };
}

/** What is coming, unless the request waiting for it is stopped first: then that stops too, and the request fails as a fetch would. */
function unlessStopped<T>(coming: { answer: Promise<T>; stop: AbortController }, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return coming.answer;
  return new Promise<T>((resolve, reject) => {
    const stopped = () => {
      coming.stop.abort();
      reject(signal.reason ?? new DOMException('The request was stopped.', 'AbortError'));
    };
    if (signal.aborted) return stopped();
    signal.addEventListener('abort', stopped, { once: true });
    coming.answer.then(resolve, reject).finally(() => signal.removeEventListener('abort', stopped));
  });
}

export class ChatController {
  state: ChatState = initial();
  client: MatrixClient | null = null;
  /** What waits for the member to sign in again (a message the ended session refused), done once chat is ready. */
  afterSignIn: (() => Promise<void>)[] = [];
  private readonly changes = createListeners();
  private refreshQueued = false;
  // What changed since the lists were last drawn: a message or a read marker
  // touches its room only, so a large account reads again just that room's entry.
  private touched = new Set<string>();
  private everything = true;
  /** Memberships or member names changed: the people are read again whole. */
  private peopleStale = true;
  /** Rooms whose state changed since the lists were last drawn. */
  private stateTouched = new Set<string>();
  // When the people were last read whole, and the later reading a burst of changes waits for.
  private peopleReadAt = -Infinity;
  private peopleLater: ReturnType<typeof setTimeout> | null = null;
  // The one-to-one conversations, read again only when the account data or a membership changes.
  private directFrom: { data: unknown } | null = null;
  private readonly watch = new ConnectionWatch((trouble) => this.set({ trouble }), SLOW_NOTICE_MS);
  /** What the homeserver's last answer to a request of no other kind (reading older messages among them) was. */
  private readTrouble: Trouble | null = null;
  /** The homeserver fetch of the latest attempt to connect; outcomes of an earlier one's requests are dropped. */
  private homeserver: HomeserverFetch | null = null;
  /**
   * While the first sync's rooms come in: its group rooms as its answer has them, listed (and found by the
   * search) before the library has taken them in; and what hands a room to the library ahead of its turn.
   */
  private comingRooms: ChatRoom[] = [];
  private bringForward: ((roomId: string) => void) | null = null;
  /** When the lists were last read whole while rooms come in: a slice every few milliseconds is read whole only so often. */
  private wholeReadAt = -Infinity;
  private wholeLater: ReturnType<typeof setTimeout> | null = null;
  /** The app session chat was last opened with, so a rejected stored login opens it afresh once. */
  private appSession: string | null = null;

  /** Whether the conversation is on screen (alerts and read markers follow it). */
  conversationShown = false;

  /** Whether the open conversation is scrolled to its end; while the member reads back, its history isn't cut. */
  following = true;

  constructor() {
    // Signing out of the app ends chat too, whether or not its screen is shown.
    if (typeof window !== 'undefined') {
      // Known from the panel's first drawing, before it asks to connect (a state set then shows only a frame later).
      this.state.returning = !!readJson(SESSION_KEY);
      window.addEventListener('vantle:identity', (e) => {
        if ((e as CustomEvent<{ signedOut?: string }>).detail?.signedOut && this.client) void this.signOut();
      });
    }
  }

  subscribe = this.changes.subscribe;

  set(change: Partial<ChatState>) {
    // A preview stands in only while connecting.
    if (change.connection && change.connection !== 'connecting') change = { preview: null, ...change };
    this.state = { ...this.state, ...change };
    this.changes.notify();
  }

  // The stored login read while the window was idle, for the first showing; any change of the login drops it.
  private readAhead: Promise<MatrixSession | null> | null = null;

  /** Reads the stored login ahead of the first showing, so opening chat doesn't wait for the secret store. */
  readLoginAhead() {
    if (this.client || this.readAhead || !readJson(SESSION_KEY)) return;
    this.readAhead = readSession().catch(() => null);
    if (!this.state.returning) this.set({ returning: true });
  }

  // The room chat opens in, read as chat is asked for (before its screen has loaded), for connecting to take up.
  private roomAhead: { login: MatrixSession; roomId: string; at: number; answer: Promise<Record<string, unknown> | null> } | null = null;

  /** As chat is asked for: the stored login read ahead, and once it is in, the room chat opens in (as last found). */
  readAheadForOpening() {
    this.readLoginAhead();
    const reading = this.readAhead;
    if (!reading || this.roomAhead || this.state.connection === 'connecting') return;
    void reading.then((login) => {
      const now = readJson(SESSION_KEY) as Partial<MatrixSession> | undefined;
      const roomId = login && login.baseUrl === now?.baseUrl && login.userId === now?.userId ? readFirstRoom(login.userId) : null;
      if (!login || !roomId || this.client || this.roomAhead) return;
      // Nobody to tell: a read ahead is never worth a failure, and connecting reads the room itself without it.
      const answer = syncRoom(login, roomId, new AbortController().signal, homeserverFetch(fetch, () => {}));
      this.roomAhead = { login, roomId, at: performance.now(), answer };
    });
  }

  /** The room read ahead as chat was asked for, when it is this login's room and was read just now. */
  private takeRoomAhead(login: MatrixSession, roomId: string): Promise<Record<string, unknown> | null> | null {
    const ahead = this.roomAhead;
    this.roomAhead = null;
    const same = ahead && ahead.roomId === roomId && ahead.login.baseUrl === login.baseUrl && ahead.login.accessToken === login.accessToken;
    return same && performance.now() - ahead.at < ROOM_AHEAD_FRESH_MS ? ahead.answer : null;
  }

  /** On showing the panel: a stored login connects; else a signed-in member opens chat through the service. */
  async show(session: string | null | undefined) {
    // The steps of an opening are marked in the page's timeline (`chat:…`), for the chat bench's breakdown.
    performance.mark('chat:show');
    this.appSession = session ?? null;
    if (this.client || this.state.connection === 'connecting') return;
    // A returning member waits for the kept login, never on the first-time card.
    const kept = !!readJson(SESSION_KEY);
    this.set(kept ? { connection: 'connecting', returning: true } : { returning: false });
    let stored: MatrixSession | null = null;
    const ahead = this.readAhead;
    this.readAhead = null;
    try {
      // The library loads while the secret store answers.
      if (readJson(SESSION_KEY)) void loadMatrix().catch(() => {});
      stored = ahead ? await ahead : null;
      // Read ahead for another collective's login, or none: read it now.
      const now = readJson(SESSION_KEY) as Partial<MatrixSession> | undefined;
      if (!stored || stored.baseUrl !== now?.baseUrl || stored.userId !== now?.userId) stored = await readSession();
    } catch {
      stored = null;
    }
    performance.mark('chat:stored');
    if (stored) return this.connect(stored, true);
    if (session) return this.openThroughService(session);
    if (kept) this.set({ connection: 'loggedout', returning: false });
  }

  /** The identity changed: a new session opens chat when none is stored; signing out ends chat. */
  async identityChanged(session: string | null | undefined, signedIn: boolean) {
    this.appSession = session ?? null;
    if (!signedIn) {
      if (this.client) await this.signOut();
      return;
    }
    if (session && !this.client && this.state.connection !== 'connecting' && !(await readSession().catch(() => null))) {
      await this.openThroughService(session);
    }
  }

  /** Tries a kept login again, else opens chat through the service. */
  retry() {
    return this.show(this.appSession);
  }

  async openThroughService(session: string) {
    this.set({ connection: 'connecting', error: '', details: '', stalled: null, notOpen: false });
    let answer: Record<string, unknown>;
    try {
      answer = await callService(serviceUrl(activeEdition.signIn.pair, 'matrix'), (status) => `Chat did not open (${status}).`, {
        body: { session },
        service: 'the sign-in service',
      });
    } catch (e) {
      // Only the service's own word means the chat server is not running yet; any other 503 is a failure to show.
      if (e instanceof ServiceError && e.status === 503 && e.answer.notOpen === true) return this.set({ connection: 'loggedout', notOpen: true });
      if (e instanceof ServiceError && e.status === 401) {
        this.set({ connection: 'loggedout' });
        return reportSessionRejected(session);
      }
      return this.set({ connection: 'loggedout', error: e instanceof ServiceError ? e.message : `Chat did not open. ${failureText(e, 'the sign-in service')}` });
    }
    const text = (v: unknown) => (typeof v === 'string' && v ? v : '');
    if (!text(answer.accessToken)) return this.set({ connection: 'loggedout', error: text(answer.error) || 'Chat did not open (200).' });
    const login = { baseUrl: text(answer.baseUrl), accessToken: text(answer.accessToken), userId: text(answer.userId) };
    void loadMatrix().catch(() => {});
    this.readAhead = null;
    this.roomAhead = null;
    // Stored while the client starts (the secret store can be slow to write); chat is ready only once it is.
    const saved = saveSession(login).then(
      () => '',
      (e) => message(e, 'Chat did not open.'),
    );
    const roomId = text(answer.roomId);
    await this.connect(login, false, saved, roomId || null);
    if (roomId && this.client) {
      await this.waitForRoom(roomId).catch(() => {});
      this.openRoom(roomId);
    }
  }

  /** Whether slices of the first sync are still to be taken in by the library, and how many rooms are handed of how many (the screens read it too). */
  private setRoomsComing(coming: boolean, count: ChatState['roomsCount'] = null) {
    const before = this.state.roomsCount;
    const same = count === before || (count && before && count.have === before.have && count.of === before.of);
    if (!coming && this.comingRooms.length) {
      this.comingRooms = [];
      this.bringForward = null;
      this.refreshSoon();
    }
    if (this.state.roomsComing !== coming || !same) this.set({ roomsComing: coming, roomsCount: coming ? count : null });
  }

  /** The whole first sync's group rooms, listed while the library takes them in, and a way to hand one over next. */
  private expectRooms(answer: unknown, left: () => Record<string, unknown>[], since: () => unknown) {
    const rules = this.client?.pushRules;
    this.comingRooms = syncedRooms(answer).map((r) => ({ ...r, level: levelOf(rules, r.id), invited: false }));
    this.bringForward = (roomId) => {
      const slices = left();
      // Taken out of its slice, which stays where it was (the last one sets where syncing goes on from).
      const at = slices.findIndex((slice) => roomId in ((slice.rooms as { join?: object } | undefined)?.join ?? {}));
      if (at <= 0) return;
      const join = { ...(slices[at].rooms as { join: Record<string, unknown> }).join };
      const room = join[roomId];
      delete join[roomId];
      slices[at] = { ...slices[at], rooms: { join } };
      slices.unshift({ next_batch: since(), rooms: { join: { [roomId]: room } } });
    };
    // Listed at once, not at the next reading of the lists.
    this.wholeReadAt = -Infinity;
    this.refreshSoon();
  }

  /**
   * The library's fetch, which reads the first sync's answer once on its way
   * to the library, shows its first room, and hands it on after that is drawn:
   * a large account's in slices, the first room first, the other rooms as the
   * answers to the library's next sync requests, one task each, before the
   * homeserver is asked again. With a room read `ahead`, the library starts
   * from that room alone while the whole first sync comes, and the whole one's
   * rooms follow in slices. The requests after that go at the sync pace.
   */
  private peekFirstSync(
    userId: string,
    wanted: string | null,
    ahead: { roomId: string; answer: Promise<Record<string, unknown> | null> } | null,
    current: () => boolean,
    fetch: typeof globalThis.fetch,
  ): typeof fetch {
    let seen = false;
    const ask = pacedSyncs(fetch);
    // The rooms handed to the library so far, and how many the whole first sync has.
    const handed = new Set<string>();
    let total: number | null = null;
    const idsIn = (answer: unknown) => {
      const rooms = ((answer as { rooms?: Record<string, object | undefined> }).rooms ?? {}) as Record<string, object | undefined>;
      return [...Object.keys(rooms.join ?? {}), ...Object.keys(rooms.invite ?? {})];
    };
    const hand = (slice: Record<string, unknown>) => {
      for (const id of idsIn(slice)) handed.add(id);
      return { have: handed.size, of: total };
    };
    const roomsIn = (whole: unknown) => new Set(idsIn(whole)).size;
    let left: Record<string, unknown>[] = [];
    let since: unknown = null;
    // The whole first sync while the library has the room read ahead alone; asked again until it comes.
    let whole: Asked | null = null;
    let coming: Coming | null = null;
    // Read ahead as last time's first room, another now comes first: it opens once it is in, unless the member moved.
    let reopen: { from: string; to: string } | null = null;
    // Where chat opens next time when no room is asked for; a client stopped meanwhile (signed out) keeps nothing.
    const remember = (first: string | null | undefined, signal: AbortSignal | null | undefined) => {
      if (!signal?.aborted && current()) writeFirstRoom(userId, first);
    };
    const served = (answer: unknown) =>
      Object.assign(new Response('{}', { status: 200, headers: { 'Content-Type': 'application/json' } }), { json: async () => answer });
    // The whole first sync. A room left since it was read ahead is not in it (a first sync lists no room left, and
    // the next syncs go on from after the leave), so that room's news since then is asked for, and its leave goes along.
    const askWhole = async (asked: Asked, signal: AbortSignal): Promise<Whole> => {
      performance.mark('chat:whole-ask');
      const response = await fetch(asked.url, { ...asked.init, signal });
      performance.mark('chat:whole-read');
      if (!response.ok) return { failure: response };
      const { answer, again } = await readAnswer(response);
      if (answer === undefined) return { failure: again() };
      const roomId = ahead!.roomId;
      if (listsRoom(answer, roomId)) return { answer };
      const news = await fetch(roomSinceUrl(asked.url, roomId, asked.from), { ...asked.init, signal });
      if (!news.ok) return { failure: news };
      const later = await readAnswer(news);
      if (later.answer === undefined) return { failure: later.again() };
      return { answer: withLeave(answer, later.answer, roomId) };
    };
    const start = (asked: Asked): Coming => {
      const stop = new AbortController();
      const answer = askWhole(asked, stop.signal);
      // Awaited by the library's next request; a failure before that one comes is its to see.
      answer.catch(() => {});
      return { answer, stop };
    };
    return async (input, init) => {
      const url = new URL(input instanceof Request ? input.url : String(input), location.href);
      const syncing = url.pathname.endsWith('/sync');
      if (syncing && whole && url.searchParams.get('since') === since) {
        let got: Whole;
        try {
          // Stopped and timed as the library's own sync would be: a hung connection fails, and the library retries.
          got = await unlessStopped((coming ??= start(whole)), init?.signal);
        } finally {
          coming = null;
        }
        // A failure goes to the library, which tries again; so does the next request.
        if ('failure' in got) return got.failure;
        const { answer } = got;
        whole = null;
        const first = firstRoom(answer, null);
        remember(first, init?.signal);
        if (!wanted && first && first !== ahead!.roomId) reopen = { from: ahead!.roomId, to: first };
        const slices = sliceSync(answer, ahead!.roomId);
        if (slices.length > 1) this.expectRooms(answer, () => left, () => since);
        total = roomsIn(answer);
        const next = slices.at(-1)!.next_batch;
        // Unchanged since it was read ahead, the room is not handed over twice.
        const [head] = slices;
        if (next === since) slices[0] = { ...head, rooms: { ...(head.rooms as object), join: Object.fromEntries(Object.entries((head.rooms as { join: object }).join).filter(([id]) => id !== ahead!.roomId)) } };
        left = slices.map((slice, i) => ({ ...slice, next_batch: i === slices.length - 1 ? next : since }));
      }
      if (syncing && left.length && url.searchParams.get('since') === since) {
        // A task of its own, so the page draws and answers between slices.
        await new Promise((r) => setTimeout(r, 0));
        if (init?.signal?.aborted) throw new DOMException('The client stopped.', 'AbortError');
        const slice = left.shift()!;
        // This one counts until the library asks for more.
        this.setRoomsComing(true, hand(slice));
        return served(slice);
      }
      if (syncing) this.setRoomsComing(false);
      if (syncing && reopen && !left.length && !whole) {
        if (this.state.openRoomId === reopen.from && this.client?.getRoom(reopen.to)) this.openRoom(reopen.to);
        reopen = null;
      }
      if (syncing && !seen && ahead && !url.searchParams.has('since')) {
        const room = await ahead.answer;
        if (room) {
          performance.mark('chat:serve-ahead');
          seen = true;
          since = room.next_batch;
          // Asked at once, and kept past this request's end (its signal ends with it).
          whole = { url: String(input instanceof Request ? input.url : input), init: { ...init, signal: undefined }, from: room.next_batch as string };
          coming = start(whole);
          this.setRoomsComing(true, hand(room));
          return served(room);
        }
      }
      const response = await ask(input, init);
      if (seen || !response.ok || !syncing || url.searchParams.has('since')) return response;
      seen = true;
      const { answer, again } = await readAnswer(response);
      if (answer === undefined) return again();
      const preview = syncPreview(answer, userId, wanted);
      remember(wanted ? firstRoom(answer, null) : preview?.roomId, init?.signal);
      // Read ahead already, the room stays as it shows until the library is ready.
      if (preview && this.state.connection === 'connecting' && this.state.preview?.roomId !== preview.roomId) {
        this.set({ preview });
        await drawn();
      }
      const [head, ...rest] = sliceSync(answer, preview?.roomId ?? null);
      left = rest;
      if (rest.length) this.expectRooms(answer, () => left, () => head.next_batch);
      since = head.next_batch;
      total = roomsIn(answer);
      this.setRoomsComing(true, hand(head));
      // Read once: the library takes the parsed answer as it is.
      return Object.assign(again(), { json: async () => head });
    };
  }

  async connect(login: MatrixSession, stored: boolean, saved?: Promise<string>, wanted: string | null = null) {
    // Trying a kept login again keeps saying why it is being tried, until it connects or fails anew.
    this.set(this.state.stalled ? { connection: 'connecting' } : { connection: 'connecting', error: '', details: '' });
    let client: MatrixClient | null = null;
    // A slow server is waited for, up to the limit; then opening fails in place.
    let giveUp!: (e: TooSlow) => void;
    const late = new Promise<never>((_, reject) => (giveUp = reject));
    const timer = setTimeout(() => giveUp(new TooSlow()), openLimit.ms);
    const within = <T>(work: Promise<T>) => Promise.race([work, late]);
    const asking = new AbortController();
    // Every request to the homeserver, this attempt's alone: what an earlier one hears is no news.
    this.watch.reset();
    const ask: HomeserverFetch = homeserverFetch(fetch, (outcome) => this.homeserver === ask && this.heard(outcome));
    this.homeserver = ask;
    // The first room read ahead, while the library loads and asks its first questions.
    const aheadId = wanted ?? readFirstRoom(login.userId);
    const ahead = aheadId ? { roomId: aheadId, answer: this.takeRoomAhead(login, aheadId) ?? syncRoom(login, aheadId, asking.signal, ask) } : null;
    void ahead?.answer.then((answer) => {
      performance.mark('chat:ahead-answer');
      // Until the whole first sync says which room comes first, the one read ahead is read ahead next time too:
      // a chat closed before that still opens from one room on the next start, never from the whole account.
      if (answer && !asking.signal.aborted && !readFirstRoom(login.userId)) writeFirstRoom(login.userId, ahead.roomId);
      const preview = answer && syncPreview(answer, login.userId, ahead.roomId);
      if (preview && !asking.signal.aborted && this.state.connection === 'connecting' && !this.state.preview) this.set({ preview });
    });
    try {
      const [matrix, { deviceId, rejected, ended, unreachable }] = await within(Promise.all([loadMatrix(), whoAmI(login, asking.signal, ask)]));
      performance.mark('chat:matrix-whoami');
      if (rejected) {
        await saved; // forgotten only once the store has it
        return this.loginRejected(stored, ended);
      }
      // The login stays stored: it works again once the server is back.
      if (unreachable) return this.set({ connection: 'loggedout', stalled: 'unreachable', error: CHAT_UNREACHABLE, details: unreachable });
      const made = matrix.createClient({
        baseUrl: login.baseUrl,
        accessToken: login.accessToken,
        userId: login.userId,
        deviceId: deviceId ?? undefined,
        fetchFn: this.peekFirstSync(login.userId, wanted, ahead, () => !!client && this.client === client, ask),
        // A message the server takes later (it asks to slow down, or answers with an error) is sent again until it goes.
        scheduler: new matrix.MatrixScheduler(retrySends(matrix.MatrixScheduler.RETRY_BACKOFF_RATELIMIT, () => !!client && this.client === client && client.clientRunning)),
      });
      client = made;
      this.client = made;
      this.subscribeTo(made, matrix);
      // The first sync either prepares the client or fails; later failures are retried by the library.
      const ready = new Promise<void>((resolve, reject) => {
        const onSync = (state: string, _prev: unknown, data?: { error?: Error }) => {
          if (state !== 'PREPARED' && state !== 'ERROR') return;
          made.off(matrix.ClientEvent.Sync, onSync);
          if (state === 'PREPARED') resolve();
          else reject(data?.error ?? new Error('the first sync failed'));
        };
        made.on(matrix.ClientEvent.Sync, onSync);
      });
      // Members come on demand (a large room's would make the first sync many times larger).
      await within(made.startClient({ initialSyncLimit: FIRST_TIMELINE, lazyLoadMembers: true }));
      performance.mark('chat:started');
      await within(ready);
      performance.mark('chat:prepared');
      const unsaved = saved ? await saved : '';
      if (this.client !== made) return;
      if (unsaved) {
        this.stopClient();
        return this.set({ connection: 'loggedout', error: unsaved });
      }
      // The room the service named opens at once, as its preview did.
      const opened = wanted && made.getRoom(wanted) ? { openRoomId: wanted } : {};
      this.set({ connection: 'ready', userId: made.getUserId(), error: '', details: '', stalled: null, ...opened });
      for (const kept of this.afterSignIn.splice(0)) void kept().catch(() => {});
      this.refresh();
      // The open room's members at once (mentions need them); every other room's when the people are looked at.
      void loadRoomMembers(this, this.state.openRoomId);
    } catch (e) {
      // A client already replaced (signed out, or opened afresh) has nothing more to say.
      if (client && this.client !== client) return;
      if ((e as { errcode?: string }).errcode === 'M_UNKNOWN_TOKEN') return this.loginRejected(stored, softLogout(e));
      // The server answered, but with what can't be used: said as such, its words are ours already.
      const said = this.watch.last && OPEN_FAILED[this.watch.last];
      this.stopClient();
      if (e instanceof TooSlow) return this.set({ connection: 'loggedout', stalled: 'unreachable', error: CHAT_TOO_SLOW, details: '' });
      if (said) return this.set({ connection: 'loggedout', stalled: 'failed', error: said, details: '' });
      const unreachable = noAnswer(e);
      this.set({
        connection: 'loggedout',
        stalled: unreachable ? 'unreachable' : 'failed',
        error: unreachable ? CHAT_UNREACHABLE : CHAT_FAILED,
        details: failureWords(e),
      });
    } finally {
      clearTimeout(timer);
      asking.abort();
    }
  }

  /** A request's outcome: a sync's failure is said in the bar; a message's tells the composer why it is still on its way. */
  private heard({ route, trouble }: Outcome) {
    if (route === 'other') this.readTrouble = trouble;
    if (route === 'send') {
      // The message is tried again until it goes; until then the composer says why it waits.
      if (this.state.sending !== trouble) this.set({ sending: trouble });
    } else if (trouble && (route === 'sync' || route === 'versions')) {
      this.watch.failed(trouble);
      // Once the library has taken the failure in.
      const client = this.client;
      setTimeout(() => client && this.checkServerNow(client), 0);
    }
    // Answered well while the library waits out a failed sync (unless this was its check).
    if (!trouble && this.client && ['ERROR', 'RECONNECTING'].includes(this.client.getSyncState() ?? '')) this.checkServerNow(this.client);
  }

  /**
   * The library checks a failed server again only on its own timers (2 to
   * 10 s): its check is asked now instead, one at a time, and waits at the
   * homeserver fetch for the turn the back-off gives, so a server well again
   * is seen within that turn.
   */
  private checkServerNow(client: MatrixClient) {
    if (this.client === client && !this.homeserver?.asking('versions')) client.retryImmediately();
  }

  /**
   * A stored login the homeserver no longer knows is forgotten, and chat
   * opens again through the service. A session the server says it ended
   * (a soft logout) is said so, and waits for the member to sign in again:
   * asking at once would only be refused again.
   */
  private async loginRejected(stored: boolean, ended = false) {
    this.stopClient();
    this.readAhead = null;
    this.roomAhead = null;
    await forgetSession();
    if (ended) return this.set({ connection: 'loggedout', stalled: 'ended', error: CHAT_ENDED, details: '' });
    if (stored && this.appSession) return this.openThroughService(this.appSession);
    this.set({ connection: 'loggedout', error: 'Chat did not open.', details: '', stalled: null });
  }

  private subscribeTo(client: MatrixClient, matrix: Sdk) {
    const later = () => this.refreshSoon();
    // The library hands the room that changed as the last argument.
    const inRoom = (...args: unknown[]) => this.touch(args.at(-1));
    client.on(matrix.ClientEvent.Sync, (state: string) => this.client === client && this.watch.saw(state));
    client.on(matrix.RoomEvent.Timeline, (event: MatrixEvent, room: Room | undefined, toStart: boolean | undefined, _removed: boolean, data: { liveEvent?: boolean }) => {
      this.touch(room);
      // The first sync's rooms still coming in slices are no news.
      if (!toStart && data?.liveEvent && this.state.connection === 'ready' && !this.state.roomsComing && room) alertFor(this, event, room);
    });
    client.on(matrix.RoomEvent.LocalEchoUpdated, (_event: MatrixEvent, room: Room) => this.touch(room));
    client.on(matrix.RoomEvent.Receipt, inRoom);
    client.on(matrix.RoomEvent.Name, inRoom);
    (client as unknown as { on(e: string, f: (...args: unknown[]) => void): void }).on(matrix.RoomEvent.UnreadNotifications, inRoom);
    // A state event (a call membership, a recording) or a member changes what the open room's screens read;
    // the state older messages were sent in (reading back) changes nothing shown.
    const stateChanged = (state: RoomState) => {
      if (client.getRoom(state.roomId)?.currentState !== state) return;
      this.stateTouched.add(state.roomId);
      this.schedule();
    };
    client.on(matrix.RoomStateEvent.Events, (_event: MatrixEvent, state: RoomState) => stateChanged(state));
    client.on(matrix.RoomStateEvent.Members, (_event: MatrixEvent, state: RoomState) => {
      this.peopleStale = true;
      this.directFrom = null;
      stateChanged(state);
      // Names and memberships change the room's own entry and messages; the other rooms stay as they were.
      this.touch(state);
    });
    // A room that arrives (the first sync's later slices, a room joined) once the people are wanted has its members read too.
    const arrived = () => {
      if (this.peopleReadFor === client && this.client === client) this.readPeople(client);
    };
    client.on(matrix.RoomEvent.MyMembership, later);
    client.on(matrix.RoomEvent.MyMembership, arrived);
    client.on(matrix.ClientEvent.Room, arrived);
    client.on(matrix.ClientEvent.AccountData, later);
    client.on(matrix.ClientEvent.Room, later);
    client.on(matrix.ClientEvent.DeleteRoom, later);
    client.on(matrix.HttpApiEvent.SessionLoggedOut, (e: unknown) => {
      // A request failing once signing out has stopped the client is no rejected login.
      if (this.client === client && client.clientRunning) void this.loginRejected(true, softLogout(e));
    });
  }

  /** A change in one room (else in anything) to draw soon. */
  private touch(room: unknown) {
    const id = (room as Room | undefined)?.roomId;
    if (typeof id === 'string') this.touched.add(id);
    else this.everything = true;
    this.schedule();
  }

  /** Reads every list again soon (a burst of changes makes one refresh). */
  refreshSoon() {
    this.everything = true;
    this.directFrom = null;
    this.peopleStale = true;
    this.schedule();
  }

  private schedule() {
    if (this.refreshQueued || this.state.connection !== 'ready') return;
    this.refreshQueued = true;
    // A task, not a microtask: a burst of events makes one refresh, and the page stays responsive.
    setTimeout(() => {
      this.refreshQueued = false;
      this.update();
    }, 0);
  }

  // The client whose rooms' members are being read for the people list.
  private peopleReadFor: MatrixClient | null = null;

  /** The people list is in view or searched: reads every joined room's members, once for each client. */
  wantPeople() {
    const client = this.client;
    if (!client || this.peopleReadFor === client || this.state.connection !== 'ready') return;
    this.peopleReadFor = client;
    this.readPeople(client);
  }

  // The client whose rooms' members are being read now, and whether rooms came meanwhile.
  private peopleReading: MatrixClient | null = null;
  private peopleAgain = false;

  /** Reads the members of every room not read yet; rooms that arrive meanwhile make one more pass. */
  private readPeople(client: MatrixClient) {
    if (this.peopleReading === client) {
      this.peopleAgain = true;
      return;
    }
    this.peopleReading = client;
    void (async () => {
      try {
        do {
          this.peopleAgain = false;
          await loadAllMembers(this, this.state.openRoomId);
        } while (this.peopleAgain && this.client === client);
      } finally {
        if (this.peopleReading === client) this.peopleReading = null;
      }
    })();
  }

  /** Draws now what changed in one room (its entry, its messages when open). */
  refreshRoom(roomId: string) {
    this.touched.add(roomId);
    this.update();
  }

  /** Reads every list again now. */
  refresh() {
    this.everything = true;
    this.directFrom = null;
    this.peopleStale = true;
    this.update();
  }

  /** Draws what changed: the rooms touched alone, unless something changed for the whole account. */
  private update() {
    const client = this.client;
    if (!client) return;
    if (this.everything && this.wholeLaterFor()) return;
    const touched = this.touched;
    let all = this.everything;
    const stateTouched = this.stateTouched;
    this.touched = new Set();
    this.everything = false;
    this.stateTouched = new Set();
    const before = this.state.direct;
    const direct = this.directOf(client);
    all ||= direct !== before;
    // A message that arrives in the room the member is reading is read as it shows: its count
    // stays at nothing rather than flashing up until the read marker's answer sets it back.
    const open = this.state.openRoomId;
    if (open && touched.has(open) && this.reading()) {
      const room = client.getRoom(open);
      room?.setUnreadNotificationCount('total' as never, 0);
      room?.setUnreadNotificationCount('highlight' as never, 0);
    }
    const peopleStale = this.peopleStale && this.peopleDue();
    if (peopleStale) this.peopleStale = false;
    const rooms = all ? keepSame(this.state.rooms, this.withComing(client, groupRooms(client, direct), direct), (r) => r.id) : updateRooms(client, this.state.rooms, touched);
    if (peopleStale || direct !== before) this.peopleReadAt = performance.now();
    const listed =
      peopleStale || direct !== before
        ? // The door's bridge account is a service, not a person to talk to.
          keepSame(this.state.people, people(client, direct, activeEdition.callRecorder).filter((p) => !p.userId.startsWith(SERVICE_ACCOUNT_PREFIX)), (p) => p.userId)
        : updatePeople(client, this.state.people, all ? null : touched);
    let openRoomId = this.state.openRoomId;
    if (!openRoomId) openRoomId = rooms.find((r) => !r.invited)?.id ?? null;
    const openChanged = all || openRoomId !== this.state.openRoomId || touched.has(openRoomId ?? '');
    const change: Partial<ChatState> = {
      direct,
      rooms,
      people: listed,
      openRoomId,
      ...(openChanged ? { messages: keepSame(this.state.messages, roomMessages(client, openRoomId)), history: this.historyOf(openRoomId) } : {}),
      ...(openRoomId && stateTouched.has(openRoomId) ? { openRoomState: this.state.openRoomState + 1 } : {}),
    };
    // Most events of an open room (a read receipt's echo, our own marker) leave every list as it was:
    // telling the screens would redraw the whole chat screen for nothing.
    const state = this.state as unknown as Record<string, unknown>;
    if (Object.entries(change).some(([key, value]) => state[key] !== value)) this.set(change);
    const trimmed = all ? client.getRooms() : [...touched].map((id) => client.getRoom(id));
    for (const room of trimmed) {
      if (!room) continue;
      // Cut what the member is reading back through only when far over.
      const reading = room.roomId === openRoomId && !this.following;
      void trimTimeline(client, room, reading ? 4 * timelineBounds.limit : timelineBounds.limit);
    }
  }

  /** The group rooms with those of the first sync the library has yet to take in, by name. */
  private withComing(client: MatrixClient, rooms: ChatRoom[], direct: Map<string, string>): ChatRoom[] {
    if (!this.comingRooms.length) return rooms;
    const coming = this.comingRooms.filter((r) => !direct.has(r.id) && !client.getRoom(r.id));
    if (!coming.length) return rooms;
    // Both are in order already: merged, not sorted again.
    const merged: ChatRoom[] = [];
    let i = 0;
    let j = 0;
    while (i < rooms.length || j < coming.length) merged.push(j >= coming.length || (i < rooms.length && byName(rooms[i], coming[j]) <= 0) ? rooms[i++] : coming[j++]);
    return merged;
  }

  /**
   * While the first sync's rooms come in, whether the lists were read whole a moment ago: then they are
   * read again once a while has passed (with whatever came meanwhile), not after every slice.
   */
  private wholeLaterFor(): boolean {
    if (!this.state.roomsComing) return false;
    const wait = this.wholeReadAt + WHOLE_EVERY_MS - performance.now();
    if (wait <= 0) {
      this.wholeReadAt = performance.now();
      return false;
    }
    this.wholeLater ??= setTimeout(() => {
      this.wholeLater = null;
      this.schedule();
    }, wait);
    return true;
  }

  /** The one-to-one conversations; the same map while the account data stands (the handlers of rooms, memberships and members forget it). */
  private directOf(client: MatrixClient): Map<string, string> {
    const data = client.getAccountData('m.direct' as never);
    if (this.directFrom && this.directFrom.data === data) return this.state.direct;
    this.directFrom = { data };
    const found = directRooms(client);
    const before = this.state.direct;
    return found.size === before.size && [...found].every(([r, u]) => before.get(r) === u) ? before : found;
  }

  /** Whether the member is reading the open room: its conversation on screen at its end, the window in view. */
  private reading(): boolean {
    return this.conversationShown && this.following && windowInView();
  }

  /** Whether the people may be read whole now; else they are, once a while has passed since the last time. */
  private peopleDue(): boolean {
    const wait = this.peopleReadAt + PEOPLE_EVERY_MS - performance.now();
    if (wait <= 0) return true;
    this.peopleLater ??= setTimeout(() => {
      this.peopleLater = null;
      this.schedule();
    }, wait);
    return false;
  }

  private historyOf(roomId: string | null): History {
    const room = roomId ? this.client?.getRoom(roomId) : null;
    if (!room) return 'start';
    if ((this.state.history === 'loading' || this.state.history === 'failed') && roomId === this.state.openRoomId) return this.state.history;
    return hasOlder(room) ? 'more' : 'start';
  }

  openRoom(roomId: string | null) {
    this.following = true;
    // A room listed from the first sync before the library has it: handed over next.
    if (roomId && this.client && !this.client.getRoom(roomId)) this.bringForward?.(roomId);
    const changed = roomId !== this.state.openRoomId;
    if (changed) this.set({ history: 'start' });
    this.set({ openRoomId: roomId, messages: this.client ? roomMessages(this.client, roomId) : [], history: this.historyOf(roomId) });
    if (changed) void loadRoomMembers(this, roomId);
  }

  /** Reads older messages of the open room back from the homeserver (one read at a time). */
  async readOlder() {
    const client = this.client;
    const roomId = this.state.openRoomId;
    const room = roomId ? client?.getRoom(roomId) : null;
    if (!client || !room || (this.state.history !== 'more' && this.state.history !== 'failed')) return;
    this.set({ history: 'loading', historyTrouble: null });
    this.readTrouble = null;
    let more = true;
    try {
      more = await readOlder(client, room);
    } catch {
      // Said, with "Try again": read again by itself it would only fail again.
      if (this.client === client && this.state.openRoomId === roomId) this.set({ history: 'failed', historyTrouble: this.readTrouble });
      return;
    }
    if (this.client !== client || this.state.openRoomId !== roomId) return;
    this.set({ history: more ? 'more' : 'start', messages: keepSame(this.state.messages, roomMessages(client, roomId)) });
  }

  /** Waits until the client knows a room (every 200 ms, at most 8 s). */
  async waitForRoom(roomId: string): Promise<Room> {
    const deadline = Date.now() + 8000;
    for (;;) {
      const room = this.client?.getRoom(roomId);
      if (room) return room;
      if (Date.now() >= deadline) throw new Error('the room did not arrive');
      await new Promise((r) => setTimeout(r, 200));
    }
  }

  private stopClient() {
    const client = this.client;
    this.client = null;
    this.homeserver = null;
    this.watch.reset();
    if (this.peopleLater) clearTimeout(this.peopleLater);
    this.peopleLater = null;
    if (this.wholeLater) clearTimeout(this.wholeLater);
    this.wholeLater = null;
    this.wholeReadAt = -Infinity;
    this.comingRooms = [];
    this.bringForward = null;
    this.peopleReadAt = -Infinity;
    this.directFrom = null;
    if (this.state.trouble || this.state.sending) this.set({ trouble: null, sending: null });
    if (!client) return;
    client.stopClient();
    client.removeAllListeners();
  }

  async signOut() {
    const client = this.client;
    if (client) await client.logout(true).catch(() => {});
    this.stopClient();
    this.readAhead = null;
    this.roomAhead = null;
    await forgetSession();
    removeKey(DRAFTS_KEY);
    this.afterSignIn = [];
    this.set({ ...initial(), drafts: {} });
  }
}

/** The one chat connection of this page. */
export const chat = new ChatController();
