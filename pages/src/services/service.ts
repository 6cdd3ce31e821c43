// One way to call the editions' web services: reads are GET, everything else
// a JSON POST; a failed answer carries the service's own `error` text when it
// gives one, else the caller's sentence naming the service and the status;
// no answer at all fails with plain words, never the engine's.
import { reach } from './failure';

export class ServiceError extends Error {
  /** `answer` is the failed answer's parsed body, for callers that read more than its `error`. */
  constructor(message: string, readonly status: number, readonly answer: Record<string, unknown> = {}) {
    super(message);
  }
}

export type FailSentence = (status: number) => string;

export interface ServiceCall {
  method?: 'GET' | 'POST';
  body?: unknown;
  headers?: Record<string, string>;
  signal?: AbortSignal;
  /** How the member knows the service; a call that gets no answer says it couldn't reach it. */
  service?: string;
  /** Give up on a host that accepts the call and never answers. */
  timeoutMs?: number;
}

/** Calls a service and answers its parsed JSON (an empty or unparsable body counts as {}). */
export async function callService<T = Record<string, unknown>>(
  url: string,
  fail: FailSentence,
  call: ServiceCall = {},
): Promise<T> {
  const method = call.method ?? (call.body === undefined ? 'GET' : 'POST');
  const headers: Record<string, string> = { Accept: 'application/json', ...call.headers };
  if (method === 'POST') headers['Content-Type'] = 'application/json';
  const response = await reach(
    url,
    { method, headers, body: method === 'POST' ? JSON.stringify(call.body ?? {}) : undefined, signal: call.signal },
    { service: call.service, timeoutMs: call.timeoutMs },
  );
  let answer: unknown = {};
  try {
    const text = await response.text();
    answer = text ? JSON.parse(text) : {};
  } catch {
    answer = {};
  }
  if (!response.ok) {
    const error = answer && typeof answer === 'object' ? (answer as { error?: unknown }).error : undefined;
    const body = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
    throw new ServiceError(typeof error === 'string' && error ? error : fail(response.status), response.status, body);
  }
  return (answer ?? {}) as T;
}

/** Joins a base address and a path without doubling or losing the slash. */
export function serviceUrl(base: string, path: string): string {
  const trimmed = base.trim().replace(/\/+$/, '');
  return `${trimmed}${path.startsWith('/') ? path : `/${path}`}`;
}
