// A small reader of server-sent events: the body is decoded as UTF-8 chunk by
// chunk (a character split between chunks waits for its rest) and cut into
// blocks at every blank line. A last block without a blank line after it is
// never read: the stream ended before the server finished it. A block that
// grows past the limit ends the read, and a stream that breaks off part way
// says so, in plain words.
import { BrokeOffError, JSON_LIMIT, TooBigError } from '../../src/plugin-api';

export interface ServerEvent {
  type: string;
  [field: string]: unknown;
}

/** The event a block holds, or null when it lacks a name or readable data. */
export function parseBlock(block: string): ServerEvent | null {
  const lines = block.split('\n');
  const name = lines.find((l) => l.startsWith('event: '));
  const data = lines.find((l) => l.startsWith('data: '));
  if (name === undefined || data === undefined) return null;
  let fields: unknown;
  try {
    fields = JSON.parse(data.slice('data: '.length));
  } catch {
    return null;
  }
  const object = fields && typeof fields === 'object' && !Array.isArray(fields) ? fields : {};
  return { ...(object as Record<string, unknown>), type: name.slice('event: '.length) };
}

const isAbort = (e: unknown) => e instanceof Error && (e.name === 'AbortError' || e.name === 'TimeoutError');

/** The events of a stream, in order, as their blocks complete; `service` names the sender in a failure's words. */
export async function* serverEvents(body: ReadableStream<Uint8Array>, service?: string, limit = JSON_LIMIT): AsyncGenerator<ServerEvent> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (e) {
        throw isAbort(e) ? e : new BrokeOffError(service, e instanceof Error ? e.message : String(e));
      }
      const { value, done } = chunk;
      if (done) return;
      // Servers that end lines with CR LF are read the same; a CR left at the
      // end of one chunk meets its LF in the next.
      buffer = (buffer + decoder.decode(value, { stream: true })).replace(/\r\n/g, '\n');
      let cut = buffer.indexOf('\n\n');
      while (cut >= 0) {
        const event = parseBlock(buffer.slice(0, cut));
        buffer = buffer.slice(cut + 2);
        if (event) yield event;
        cut = buffer.indexOf('\n\n');
      }
      if (buffer.length > limit) throw new TooBigError(service, limit);
    }
  } finally {
    // Leaving early (a "done", an abort) lets go of the connection.
    reader.cancel().catch(() => {});
  }
}
