// A response's body read up to a limit: a homeserver that sends hundreds of
// megabytes must not be read whole into the page. Past the limit the read
// stops at once and the connection is let go.

export const MiB = 1024 * 1024;

/** The body was longer than the reader takes. */
export class TooBig extends Error {
  constructor(readonly limit: number) {
    super(`The answer is longer than ${limit} bytes.`);
    this.name = 'TooBig';
  }
}

/** The body as text, or TooBig as soon as it passes `limit` bytes (a stated length past it is refused unread). */
export async function readBounded(response: Response, limit: number): Promise<string> {
  const stated = Number(response.headers.get('Content-Length'));
  if (Number.isFinite(stated) && stated > limit) {
    void response.body?.cancel().catch(() => {});
    throw new TooBig(limit);
  }
  if (!response.body) return '';
  const reader = response.body.getReader();
  const parts: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.byteLength;
    if (length > limit) {
      void reader.cancel().catch(() => {});
      throw new TooBig(limit);
    }
    parts.push(value);
  }
  const whole = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    whole.set(part, at);
    at += part.byteLength;
  }
  return new TextDecoder().decode(whole);
}
