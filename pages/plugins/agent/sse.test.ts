import { describe, expect, it } from 'vitest';
import { serverEvents, type ServerEvent } from './sse';

/** A body that arrives in exactly these byte chunks. */
function body(chunks: (string | number[])[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const c of chunks) controller.enqueue(typeof c === 'string' ? encoder.encode(c) : new Uint8Array(c));
      controller.close();
    },
  });
}

async function read(chunks: (string | number[])[]): Promise<ServerEvent[]> {
  const events: ServerEvent[] = [];
  for await (const e of serverEvents(body(chunks))) events.push(e);
  return events;
}

const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

describe('server-sent events', () => {
  const whole = 'event: waiting\ndata: {"waitedMs":5}\n\nevent: token\ndata: {"t":"Grüß dich 👋"}\n\nevent: done\ndata: {"answer":"ok","actions":[]}\n\n';
  const expected = [
    { type: 'waiting', waitedMs: 5 },
    { type: 'token', t: 'Grüß dich 👋' },
    { type: 'done', answer: 'ok', actions: [] },
  ];

  it.each([
    ['in one chunk', [whole]],
    ['with a line split', [whole.slice(0, 10), whole.slice(10)]],
    ['with the blank line split', [whole.slice(0, whole.indexOf('\n\n') + 1), whole.slice(whole.indexOf('\n\n') + 1)]],
    ['with a block split across three chunks', [whole.slice(0, 40), whole.slice(40, 52), whole.slice(52)]],
    ['byte by byte, through every multi-byte character', bytes(whole).map((b) => [b])],
    ['with CR LF line ends split between CR and LF', [whole.replace(/\n/g, '\r\n').slice(0, 37), whole.replace(/\n/g, '\r\n').slice(37)]],
  ])('reads the same events %s', async (_, chunks) => {
    expect(await read(chunks)).toEqual(expected);
  });

  it('splits a four-byte character between two chunks without losing it', async () => {
    const text = bytes('event: token\ndata: {"t":"👋"}\n\n');
    const at = text.indexOf(0xf0) + 2;
    expect(await read([text.slice(0, at), text.slice(at)])).toEqual([{ type: 'token', t: '👋' }]);
  });

  it('skips blocks without a name or data, or with data that is no JSON, and never reads an unfinished last block', async () => {
    const events = await read([
      'data: {"t":"no name"}\n\n',
      'event: token\n\n',
      'event: token\ndata: {not json\n\n',
      ': a comment\nevent: token\nid: 4\ndata: {"t":"kept"}\ndata: {"t":"second data line ignored"}\n\n',
      'event: done\ndata: {"answer":"never finished"}\n',
    ]);
    expect(events).toEqual([{ type: 'token', t: 'kept' }]);
  });
});

describe('a stream that misbehaves', () => {
  const collect = async (stream: ReadableStream<Uint8Array>, limit?: number) => {
    const events: ServerEvent[] = [];
    for await (const e of serverEvents(stream, 'the door', limit)) events.push(e);
    return events;
  };

  it('breaks off part way: the events so far, then a broken-off answer in plain words', async () => {
    const events: ServerEvent[] = [];
    let pulls = 0;
    const stream = new ReadableStream<Uint8Array>({
      pull(c) {
        pulls += 1;
        if (pulls === 1) c.enqueue(new TextEncoder().encode('event: token\ndata: {"t":"Hel"}\n\nevent: tok'));
        else c.error(new TypeError('Load failed'));
      },
    });
    const failed = await (async () => {
      for await (const e of serverEvents(stream, 'the door')) events.push(e);
    })().catch((e: Error) => e);
    expect(events).toEqual([{ type: 'token', t: 'Hel' }]);
    expect((failed as Error).message).toBe('The door broke off its answer. Try again in a moment.');
  });

  it('sends one block without end: it stops at the limit', async () => {
    let sent = 0;
    const stream = new ReadableStream<Uint8Array>({
      pull(c) {
        sent += 1024;
        c.enqueue(new TextEncoder().encode(sent === 1024 ? 'event: token\ndata: "' : 'x'.repeat(1024)));
      },
    });
    await expect(collect(stream, 64 * 1024)).rejects.toThrow('The door sent more than this app reads. Try again in a moment.');
    expect(sent).toBeLessThan(80 * 1024);
  });
});
