// Answers of a service on a bad day, for page tests that stub `fetch`.

export const JSON_TYPE = { 'Content-Type': 'application/json' };

/** A body without end: a mebibyte at each read, for as long as it is read. */
export const endlessBody = () => new ReadableStream<Uint8Array>({ pull: (c) => c.enqueue(new Uint8Array(1 << 20)) });

/** A body that breaks off after its first bytes, as a connection reset part way does. */
export function brokenOffBody(start = '{"'): ReadableStream<Uint8Array> {
  let sent = false;
  return new ReadableStream<Uint8Array>({
    pull(c) {
      if (sent) return c.error(new TypeError('Load failed'));
      sent = true;
      c.enqueue(new TextEncoder().encode(start));
    },
  });
}

/** A JSON answer whose body never ends, or breaks off part way. */
export const endlessJson = () => new Response(endlessBody(), { headers: JSON_TYPE });
export const brokenOffJson = (start?: string) => new Response(brokenOffBody(start), { headers: JSON_TYPE });
