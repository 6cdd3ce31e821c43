// Every outside answer is read with a limit that fits what it carries. The
// body is streamed and the read stops as soon as it passes the limit (or at
// once when the answer declares a length over it), and the request is aborted
// so the engine lets go of what it holds. A body that stops coming part way
// (a connection reset) is told apart from a host that was never reached.

const MiB = 1024 * 1024;

/** An ordinary JSON answer of a service. */
export const JSON_LIMIT = 4 * MiB;
/** The journal's feed, pieces and pictures and all. */
export const FEED_LIMIT = 64 * MiB;
/** What a frame's host check reads: nothing of the page itself. */
export const CHECK_LIMIT = 0;

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** What a member reads when a service sent more than this app reads. */
export const tooBigText = (service = 'the service') => `${capitalised(service)} sent more than this app reads. Try again in a moment.`;

/** What a member reads when a service began its answer and broke off. */
export const brokeOffText = (service = 'the service') => `${capitalised(service)} broke off its answer. Try again in a moment.`;

/** An answer longer than the read's limit; its message is plain words. */
export class TooBigError extends Error {
  readonly tooBig = true;
  constructor(
    service: string | undefined,
    readonly limit: number,
  ) {
    super(tooBigText(service));
    this.name = 'TooBigError';
  }
}

/** An answer whose body stopped coming part way; its message is plain words. */
export class BrokeOffError extends Error {
  readonly brokeOff = true;
  constructor(
    service: string | undefined,
    readonly details: string | null = null,
  ) {
    super(brokeOffText(service));
    this.name = 'BrokeOffError';
  }
}

export interface BoundedRead {
  /** The most bytes the body may have. */
  limit: number;
  /** How the member knows the service, for the failure's words. */
  service?: string;
  /** Aborted when the read gives up, so the request's memory is given back. */
  stop?: AbortController;
  /** The caller's own signal: its abort is not a failure of the answer. */
  signal?: AbortSignal;
}

const declaredLength = (response: Response): number | null => {
  const text = response.headers.get('Content-Length');
  if (!text || !/^\d+$/.test(text.trim())) return null;
  return Number(text.trim());
};

const isAbort = (e: unknown) => e instanceof Error && (e.name === 'AbortError' || e.name === 'TimeoutError');

/**
 * The body of `response`, at most `limit` bytes. Past the limit it fails with
 * a `TooBigError`, a body that stops part way with a `BrokeOffError`; an abort
 * (the caller's or the time limit's) fails as itself.
 */
export async function readBounded(response: Response, { limit, service, stop, signal }: BoundedRead): Promise<Uint8Array> {
  const giveUp = (error: Error) => {
    stop?.abort();
    void response.body?.cancel().catch(() => {});
    return error;
  };
  const declared = declaredLength(response);
  if (declared !== null && declared > limit) throw giveUp(new TooBigError(service, limit));
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array(0);
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    let chunk: ReadableStreamReadResult<Uint8Array>;
    try {
      chunk = await reader.read();
    } catch (e) {
      if (isAbort(e) || signal?.aborted || stop?.signal.aborted) throw e;
      throw giveUp(new BrokeOffError(service, e instanceof Error ? e.message : String(e)));
    }
    if (chunk.done) break;
    size += chunk.value.byteLength;
    if (size > limit) {
      parts.length = 0;
      void reader.cancel().catch(() => {});
      throw giveUp(new TooBigError(service, limit));
    }
    parts.push(chunk.value);
  }
  if (parts.length === 1) return parts[0];
  const whole = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    whole.set(part, at);
    at += part.byteLength;
  }
  return whole;
}

/** The body of `response` as text (UTF-8), at most `limit` bytes. */
export async function readBoundedText(response: Response, read: BoundedRead): Promise<string> {
  return new TextDecoder().decode(await readBounded(response, read));
}

/** True for a failure of the read itself: too much, or broken off. */
export const isReadFailure = (error: unknown): error is TooBigError | BrokeOffError => error instanceof TooBigError || error instanceof BrokeOffError;
