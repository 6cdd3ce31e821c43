// Every request chat makes to its homeserver, the Matrix library's and our
// own reads ahead of it, goes through `homeserverFetch`:
// - an answer is read up to a limit (a sync can be large for a big account,
//   anything else is small), past which the read stops and the request fails;
// - an answer that isn't JSON, or a sync that isn't one (`{}`, `[]`), fails
//   instead of reaching the library, which took `{}` as a sync with no rooms
//   and asked again at once, dozens of times a second;
// - after a failure the next request waits, longer after each failure in a
//   row up to a cap and as long as the server asks when it asks to slow down,
//   and while the server keeps failing no two requests go less than a second
//   apart, whichever part of the library makes them; once a kind of request
//   that failed is answered well, the next request that waited goes at once;
// - a message's send left unanswered is tried again alongside (same
//   transaction id), so a server that hung and is well again takes it;
// - each request's outcome is told, so chat can say what is wrong in words
//   that fit the cause.
import { BrokeOffError, FEED_LIMIT, JSON_LIMIT, readBoundedText, TooBigError } from '../../src/plugin-api';
import { waitUnlessStopped } from './pace';

/** What is wrong with the homeserver's answers: none came, one broke off, an error, slow down, unreadable, too much. */
export type Trouble = 'unreachable' | 'brokeOff' | 'error' | 'slowDown' | 'unreadable' | 'tooBig';

/** How much of an answer is read: a big account's first sync (3,000 rooms with a message each is 7 MB), anything else. */
export const readLimits = { sync: FEED_LIMIT, answer: JSON_LIMIT };

/** The wait after the first failure in a row, doubled after each next one up to the cap; a wait the server asks for is kept up to its own cap. */
export const backoff = { firstMs: 1000, capMs: 3000, askedCapMs: 60_000 };

/** The homeserver's fetch, which also says how many requests of a kind are out or waiting their turn. */
export type HomeserverFetch = typeof fetch & { asking(route: Route): number };

/** What a request is, for the outcomes told. */
export type Route = 'sync' | 'versions' | 'send' | 'other';

export interface Outcome {
  route: Route;
  trouble: Trouble | null;
}

/** Our words for an answer the library can't be handed, as the failure it gets instead. */
export const ANSWER_WORDS = {
  unreadable: "Your chat server sent an answer this app can't read.",
  tooBig: 'Your chat server sent more than this app reads.',
} as const;

type Raw = Record<string, unknown>;
const isObject = (v: unknown): v is Raw => !!v && typeof v === 'object' && !Array.isArray(v);
const objectOrAbsent = (v: unknown) => v === undefined || isObject(v);

/** Whether a sync answer has what the library reads: its next token, and objects where it looks for rooms and events. */
export function syncShapeOk(answer: unknown): boolean {
  if (!isObject(answer) || typeof answer.next_batch !== 'string' || !answer.next_batch) return false;
  if (!['rooms', 'account_data', 'presence', 'to_device', 'device_lists'].every((k) => objectOrAbsent(answer[k]))) return false;
  const rooms = answer.rooms as Raw | undefined;
  if (!rooms) return true;
  return ['join', 'invite', 'leave', 'knock'].every((k) => objectOrAbsent(rooms[k]) && Object.values((rooms[k] as Raw | undefined) ?? {}).every(isObject));
}

export function routeOf(url: URL): Route {
  const path = url.pathname;
  if (path.endsWith('/sync')) return 'sync';
  if (path.endsWith('/_matrix/client/versions')) return 'versions';
  if (/\/rooms\/[^/]+\/send\//.test(path)) return 'send';
  return 'other';
}

/** The wait a slow-down answer asks for, in ms, else null. */
export function askedWait(body: string, headers: Headers): number | null {
  let ms: unknown;
  try {
    ms = (JSON.parse(body) as Raw | null)?.retry_after_ms;
  } catch {
    /* not JSON: the header may say */
  }
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) {
    const seconds = Number(headers.get('Retry-After'));
    ms = headers.get('Retry-After') !== null && Number.isFinite(seconds) && seconds >= 0 ? seconds * 1000 : null;
  }
  return ms === null ? null : Math.min(ms as number, backoff.askedCapMs);
}

/** When the next request may go, after failures. */
class Backoff {
  /** The kinds of request whose last answer failed; an answer to another kind doesn't end the wait. */
  private failing = new Set<Route>();
  private inRow = 0;
  private notBefore = 0;
  /** When the last failure was counted. */
  private failedAt = -Infinity;
  /** How many requests went out, and how many had when the last one failed. */
  private sent = 0;
  private sentAtLastFailure = 0;
  /** Whether the last failure was one of no answer (none came, or it broke off). */
  private unanswered = false;
  /** Until when the server asked us to wait, when it last asked to slow down. */
  private askedUntil = 0;
  /** Requests waiting their turn, woken when the server answers well: the next goes at once. */
  private waiting = new Set<() => void>();

  /** Waits for the request's turn: at once while all is well, else after the wait and at most one a second. */
  async turn(signal: AbortSignal | null | undefined) {
    while (this.failing.size) {
      const wait = this.notBefore - performance.now();
      if (wait <= 0) {
        this.notBefore = performance.now() + backoff.firstMs;
        return;
      }
      const wake = new AbortController();
      const woken = () => wake.abort();
      this.waiting.add(woken);
      const stop = () => wake.abort();
      signal?.addEventListener('abort', stop, { once: true });
      try {
        await waitUnlessStopped(wait, wake.signal);
      } catch {
        if (signal?.aborted) throw signal.reason ?? new DOMException('The request was stopped.', 'AbortError');
      } finally {
        this.waiting.delete(woken);
        signal?.removeEventListener('abort', stop);
      }
    }
  }

  /** Numbers a request as it goes out. */
  going(): number {
    return ++this.sent;
  }

  /**
   * Request number `n` failed. Requests that were out together and fail
   * together (a connection dropped under all of them) are one failure, not a
   * row of them: only a request sent after the last failure adds to it.
   */
  failed(route: Route, asked: number | null, n: number, unanswered: boolean) {
    this.failing.add(route);
    this.unanswered = unanswered;
    this.failedAt = performance.now();
    if (n > this.sentAtLastFailure) this.inRow += 1;
    this.sentAtLastFailure = this.sent;
    const wait = asked ?? Math.min(backoff.firstMs * 2 ** (this.inRow - 1), backoff.capMs);
    this.notBefore = Math.max(this.notBefore, performance.now() + Math.max(wait, backoff.firstMs));
    if (asked !== null) this.askedUntil = this.notBefore;
  }

  answered(route: Route) {
    // After no answer at all, any answer means the server is back: every kind of request may go again.
    // So does any answer well past the longest wait since the last failure: a kind that failed and
    // hasn't been asked since doesn't hold the others to the pace for good.
    if (this.unanswered || performance.now() - this.failedAt > 2 * backoff.capMs) this.failing.clear();
    this.unanswered = false;
    const recovered = this.failing.delete(route);
    if (!recovered && this.inRow === 0) return;
    if (!this.failing.size) {
      // Well again: everything goes at once.
      this.inRow = 0;
      this.notBefore = 0;
    } else if (recovered) {
      // A kind of request that failed is answered well: the server is coming
      // back, so the next request goes now, not when its wait would have ended
      // (unless the server asked for a wait that still runs). An answer to a
      // kind that never failed says nothing of the others: they keep their pace.
      this.notBefore = this.askedUntil;
    } else return;
    for (const wake of this.waiting) wake();
  }
}

const JSON_HEADERS = { 'Content-Type': 'application/json' };

/** A response the library reads as it would the homeserver's, its body already read (and parsed, when it is JSON). */
function answered(from: Response, text: string, parsed?: unknown): Response {
  const response = new Response(null, { status: from.status, statusText: from.statusText, headers: from.headers });
  return Object.assign(response, {
    text: async () => text,
    json: async () => (parsed === undefined ? JSON.parse(text) : parsed),
  });
}

/** The failure the library gets for an answer it can't be handed: an error answer with our words. */
const refused = (trouble: 'unreadable' | 'tooBig') => {
  const text = JSON.stringify({ errcode: 'M_UNKNOWN', error: ANSWER_WORDS[trouble] });
  return answered(new Response(null, { status: 502, headers: JSON_HEADERS }), text);
};

// Only the client-server API answers in JSON; media would not.
const isJsonApi = (url: URL) => url.pathname.includes('/_matrix/') && !url.pathname.includes('/media/');

/**
 * `send` to one homeserver, bounded, checked and backed off as above; `told`
 * hears each request's outcome (an aborted request has none).
 */
export function homeserverFetch(send: typeof fetch, told: (outcome: Outcome) => void): HomeserverFetch {
  const waits = new Backoff();
  const out = new Map<Route, number>();
  const once = async (input: RequestInfo | URL, init: RequestInit | undefined, url: URL, route: Route, went?: () => void): Promise<Response> => {
    const signal = init?.signal;
    await waits.turn(signal);
    went?.();
    const n = waits.going();
    const fail = (trouble: Trouble, asked: number | null = null) => {
      waits.failed(route, asked, n, trouble === 'unreachable' || trouble === 'brokeOff');
      told({ route, trouble });
    };
    // Stopped by the library (its time limit, or the client stopping): no answer to judge.
    const stopped = (e: unknown) => signal?.aborted || (e as Error | null)?.name === 'AbortError';
    let response: Response;
    try {
      response = await send(input, init);
    } catch (e) {
      if (!stopped(e)) fail('unreachable');
      throw e;
    }
    let text: string;
    try {
      const limit = route === 'sync' ? readLimits.sync : readLimits.answer;
      text = await readBoundedText(response, { limit, service: 'your chat server', signal: signal ?? undefined });
    } catch (e) {
      if (e instanceof TooBigError) {
        fail('tooBig');
        return refused('tooBig');
      }
      if (e instanceof BrokeOffError || !stopped(e)) fail('brokeOff');
      throw e;
    }
    if (response.status === 429) {
      fail('slowDown', askedWait(text, response.headers));
      return answered(response, text);
    }
    if (response.status >= 500) {
      fail('error');
      return answered(response, text);
    }
    if (!response.ok || !isJsonApi(url)) {
      waits.answered(route);
      told({ route, trouble: null });
      return answered(response, text);
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      fail('unreadable');
      return refused('unreadable');
    }
    if (route === 'sync' && !syncShapeOk(parsed)) {
      fail('unreadable');
      return refused('unreadable');
    }
    waits.answered(route);
    told({ route, trouble: null });
    return answered(response, text, parsed);
  };
  const fetcher: typeof fetch = (input, init) => {
    const url = new URL(input instanceof Request ? input.url : String(input), location.href);
    const route = routeOf(url);
    const asked = route === 'send' ? hedged((signal, went) => once(input, { ...init, signal }, url, route, went), init?.signal) : once(input, init, url, route);
    out.set(route, (out.get(route) ?? 0) + 1);
    return asked.finally(() => out.set(route, (out.get(route) ?? 1) - 1));
  };
  return Object.assign(fetcher, { asking: (route: Route) => out.get(route) ?? 0 });
}

/** How long a message's try goes unanswered before another goes alongside it, and how many are out at most. */
export const sendHedge = { ms: 2000, most: 3 };

/**
 * A message's send, tried again alongside a try still unanswered
 * `sendHedge.ms` after it went: a server that hung or slowed down under the first try and
 * is well again takes the next at once. Every try carries the message's
 * transaction id, so the server keeps one copy however many arrive. The
 * first answer is the send's; it fails once every try failed (the library
 * then tries again at its pace), or when `outer` stops it.
 */
function hedged(attempt: (signal: AbortSignal, went: () => void) => Promise<Response>, outer: AbortSignal | null | undefined): Promise<Response> {
  return new Promise((resolve, reject) => {
    const out: AbortController[] = [];
    let settled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (end: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      outer?.removeEventListener('abort', stopped);
      for (const stop of out) stop.abort();
      end();
    };
    const stopped = () => finish(() => reject(outer?.reason ?? new DOMException('The request was stopped.', 'AbortError')));
    const launch = () => {
      if (settled) return;
      const stop = new AbortController();
      out.push(stop);
      // The first try is kept (its slow answer may yet come); the oldest of the others gives way.
      if (out.length > sendHedge.most) out.splice(1, 1)[0].abort();
      // The next try is counted from when this one went, not from when it began to wait its turn.
      const went = () => {
        clearTimeout(timer);
        if (!settled) timer = setTimeout(launch, sendHedge.ms);
      };
      attempt(stop.signal, went).then(
        (response) => finish(() => resolve(response)),
        (e) => {
          const given = stop.signal.aborted;
          if (out.includes(stop)) out.splice(out.indexOf(stop), 1);
          if (!given && !out.length) finish(() => reject(e));
        },
      );
    };
    if (outer?.aborted) return stopped();
    outer?.addEventListener('abort', stopped, { once: true });
    launch();
  });
}

interface SendFailure {
  httpStatus?: number;
  name?: string;
  data?: { retry_after_ms?: unknown };
}

/**
 * The library's retry of a message that didn't go: while the server asks to
 * slow down, answers with an error or doesn't answer at all, the message is
 * tried again (with its own transaction id, so the server keeps one copy)
 * and never given up on while the client runs: it goes once the server is
 * well. The fetch above holds each try to its turn, so the tries themselves
 * come soon; any other failure (a refusal) as `otherwise` decides.
 */
export function retrySends<E, F>(otherwise: (event: E, attempts: number, err: F) => number, running: () => boolean = () => true) {
  return (event: E, attempts: number, err: F): number => {
    if (!running()) return -1;
    const failure = (err ?? {}) as SendFailure;
    const status = failure.httpStatus;
    if (status === 429) {
      const asked = failure.data?.retry_after_ms;
      return typeof asked === 'number' && Number.isFinite(asked) ? Math.min(Math.max(asked, backoff.firstMs), backoff.askedCapMs) : backoff.capMs;
    }
    // An error answer or none (refused, dropped, hung until cut, redirected in
    // circles, broken off part way): the next try waits its turn at the fetch,
    // which grows the wait and lets it go as soon as the server answers again.
    if (typeof status === 'number' && status >= 500) return backoff.firstMs;
    if (status === undefined && (failure.name === 'ConnectionError' || failure.name === 'AbortError' || failure.name === 'TypeError')) return backoff.firstMs;
    return otherwise(event, attempts, err);
  };
}
