// One way to call the editions' web services: reads are GET, everything else
// a JSON POST; a failed answer carries the service's own `error` text when it
// gives one, else the caller's sentence naming the service and the status;
// no answer at all fails with plain words, never the engine's. A 2xx answer
// that isn't the JSON asked for is a failure too, never `{}` taken as success.
// The body is read up to a limit, and a redirect is not followed (a service
// answers where it is asked, and a loop of redirects would ask it again and again).
import { isReadFailure, JSON_LIMIT, readBoundedText } from './bounded';
import { isUnreachable, reach, slowDownText, unreachableText, UnreachableError } from './failure';
import { failingStatus, hostFailed, hostWell } from './pace';

export class ServiceError extends Error {
  /**
   * `answer` is the failed answer's parsed body, for callers that read more than its `error`;
   * `details` the original words (a parser's, the start of an error page) for "Details".
   */
  constructor(
    message: string,
    readonly status: number,
    readonly answer: Record<string, unknown> = {},
    readonly details: string | null = null,
  ) {
    super(message);
    this.name = 'ServiceError';
  }
}

/** An answer that was a redirect, which service calls don't follow. */
export class RedirectError extends ServiceError {
  constructor(service: string | undefined, status: number) {
    super(elsewhereText(service), status, {}, `a redirect (HTTP ${status || 'opaque'}), not followed`);
    this.name = 'RedirectError';
  }
}

export type FailSentence = (status: number) => string;

/** The original words a failure carries for "Details", when it has any. */
export const failureDetails = (error: unknown): string | null => (error instanceof ServiceError ? error.details : null);

/** What a call expects back: a JSON object (the usual), or no content at all. */
export type Expected = 'object' | 'nothing';

export interface ServiceCall {
  method?: 'GET' | 'POST';
  body?: unknown;
  headers?: Record<string, string>;
  signal?: AbortSignal;
  /** How the member knows the service; a call that gets no answer says it couldn't reach it. */
  service?: string;
  /** Give up on a host that accepts the call and never answers. */
  timeoutMs?: number;
  /** 'nothing' for a call whose success carries no content: only it takes an empty body. */
  expect?: Expected;
  /** The most bytes the answer may have (an ordinary JSON answer's limit by default). */
  limit?: number;
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** What a member reads when a service answered with something this app can't read. */
export const unreadableText = (service = 'the service') =>
  `${capitalised(service)} sent an answer this app can't read. Try again in a moment.`;

/** What a member reads when a service answered with a redirect instead of an answer. */
export const elsewhereText = (service = 'the service') =>
  `${capitalised(service)} sent this app somewhere else instead of answering. Try again in a moment.`;

/** The original words behind an unreadable answer: why it failed, and how it began. */
function unreadableDetails(response: Response, text: string, why: string): string {
  const type = response.headers.get('Content-Type') ?? 'no content type';
  const start = text.replace(/\s+/g, ' ').trim().slice(0, 160);
  return [`${why} (HTTP ${response.status}, ${type})`, start].filter(Boolean).join(': ');
}

export type Parsed = { ok: true; answer: Record<string, unknown> | null } | { ok: false; details: string };

const isJsonType = (response: Response) => /^application\/([\w.+-]+\+)?json\s*(;|$)/i.test(response.headers.get('Content-Type')?.trim() ?? '');

/**
 * A body as a JSON object. An empty body is `null` (only a call that expects
 * nothing may take it); anything else that isn't a JSON object (a cut body, an
 * HTML error page, a list, a good answer's JSON sent as plain text) is unreadable,
 * with the original words.
 */
export function parseJsonObject(response: Response, text: string, parse: (text: string) => unknown = JSON.parse): Parsed {
  if (!text.trim()) return { ok: true, answer: null };
  // A failed answer's `error` is read whatever its type says; a good one must be sent as JSON.
  if (response.ok && !isJsonType(response)) return { ok: false, details: unreadableDetails(response, text, 'not sent as JSON') };
  let value: unknown;
  try {
    value = parse(text);
  } catch (e) {
    return { ok: false, details: unreadableDetails(response, text, e instanceof Error ? e.message : String(e)) };
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) {
    return { ok: false, details: unreadableDetails(response, text, Array.isArray(value) ? 'a list, not an object' : value === null ? 'null, not an object' : `a ${typeof value}, not an object`) };
  }
  return { ok: true, answer: value as Record<string, unknown> };
}

/** A service's answer, read whole: its status and its body as a JSON object (or why it can't be). */
export interface Answered {
  status: number;
  ok: boolean;
  parsed: Parsed;
}

/** The failure of a 2xx answer that isn't what the caller can use. */
export const unreadableAnswer = (status: number, service: string | undefined, details: string) =>
  new ServiceError(unreadableText(service), status, {}, details);

/** The JSON object of a 2xx answer; anything else (nothing included) fails in plain words. */
export function answerObject({ status, parsed }: Answered, service?: string): Record<string, unknown> {
  if (!parsed.ok) throw unreadableAnswer(status, service, parsed.details);
  if (!parsed.answer) throw unreadableAnswer(status, service, `an empty body (HTTP ${status})`);
  return parsed.answer;
}

/** What a failed answer's body says, when it can be read at all. */
export const failedBody = ({ parsed }: Answered): Record<string, unknown> => (parsed.ok && parsed.answer) || {};

/** The `error` text of a failed answer, else the caller's sentence. */
export function failedAnswer(answered: Answered, sentence: string): ServiceError {
  const body = failedBody(answered);
  const error = body.error;
  return new ServiceError(typeof error === 'string' && error.trim() ? error : sentence, answered.status, body);
}

/**
 * Sends a request and reads its whole answer, up to `limit` bytes. The time
 * limit covers the body too: a host that sends its headers and then holds the
 * rest back is given up on like one that never answers. A body that can't be
 * used counts as a failure of its host, which is then asked again only after
 * a wait.
 */
export async function askService(
  url: string,
  init: RequestInit,
  {
    service,
    timeoutMs,
    limit = JSON_LIMIT,
    parse,
  }: { service?: string; timeoutMs?: number; limit?: number; parse?: (text: string) => unknown } = {},
): Promise<Answered> {
  const own = init.signal ?? undefined;
  const stop = new AbortController();
  let timedOut = false;
  const timer = timeoutMs
    ? setTimeout(() => {
        timedOut = true;
        stop.abort();
      }, timeoutMs)
    : undefined;
  const onAbort = () => stop.abort(own?.reason);
  own?.addEventListener('abort', onAbort, { once: true });
  if (own?.aborted) stop.abort(own.reason);
  let answered = false;
  const sentAt = Date.now();
  try {
    const response = await reach(url, { redirect: 'manual', ...init, signal: stop.signal }, { service, judgesBody: true });
    answered = true;
    if (response.type === 'opaqueredirect' || (response.status >= 300 && response.status < 400)) {
      hostFailed(url, undefined, sentAt);
      throw new RedirectError(service, response.status);
    }
    const text = await readBoundedText(response, { limit, service, stop, signal: own });
    const parsed = parseJsonObject(response, text, parse);
    if (timedOut) throw new UnreachableError(service, true);
    if (!failingStatus(response.status)) {
      if (response.ok && !parsed.ok) hostFailed(url, undefined, sentAt);
      else hostWell(url);
    }
    return { status: response.status, ok: response.ok, parsed };
  } catch (e) {
    if (own?.aborted) throw e;
    if (timedOut || (answered && !(e instanceof ServiceError))) hostFailed(url, undefined, sentAt);
    if (timedOut) throw new UnreachableError(service, true);
    throw e;
  } finally {
    clearTimeout(timer);
    own?.removeEventListener('abort', onAbort);
  }
}

/** Calls a service and answers its JSON object (or `{}` for a call that expects nothing and got nothing). */
export async function callService<T = Record<string, unknown>>(
  url: string,
  fail: FailSentence,
  call: ServiceCall = {},
): Promise<T> {
  const method = call.method ?? (call.body === undefined ? 'GET' : 'POST');
  const headers: Record<string, string> = { Accept: 'application/json', ...call.headers };
  if (method === 'POST') headers['Content-Type'] = 'application/json';
  const answered = await askService(
    url,
    { method, headers, body: method === 'POST' ? JSON.stringify(call.body ?? {}) : undefined, signal: call.signal },
    { service: call.service, timeoutMs: call.timeoutMs, limit: call.limit },
  );
  if (answered.status === 429) throw new ServiceError(slowDownText(call.service), 429, failedBody(answered));
  if (!answered.ok) throw failedAnswer(answered, fail(answered.status));
  const { parsed } = answered;
  if (call.expect === 'nothing' && parsed.ok && parsed.answer === null) return {} as T;
  return answerObject(answered, call.service) as T;
}

/**
 * The sentence of a failed call whose cause the services tell apart (it
 * couldn't be reached, broke off, sent too much, asked to slow down, sent
 * something unreadable, redirected); null for an error answer, whose words
 * are the caller's.
 */
export function causeSentence(error: unknown, service?: string): string | null {
  if (error instanceof UnreachableError || isReadFailure(error)) return error.message;
  if (isUnreachable(error)) return unreachableText(service);
  if (error instanceof ServiceError && (error.status === 429 || error.details)) return error.message;
  return null;
}

/** Joins a base address and a path without doubling or losing the slash. */
export function serviceUrl(base: string, path: string): string {
  const trimmed = base.trim().replace(/\/+$/, '');
  return `${trimmed}${path.startsWith('/') ? path : `/${path}`}`;
}
