// @vitest-environment node
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isPlainSentence } from '../kit/plainWords';
import { JSON_LIMIT, readBounded, TooBigError } from './bounded';
import { callService } from './service';

// A host that misbehaves in one way per path, and tells how its answers ended.
type Ending = { closedEarly: boolean; written: number };
const endings = new Map<string, Ending>();
const requests = new Map<string, number>();

const json = { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' };
const MiB = 1024 * 1024;

function misbehave(path: string, req: IncomingMessage, res: ServerResponse) {
  const ending: Ending = { closedEarly: false, written: 0 };
  endings.set(path, ending);
  res.on('close', () => (ending.closedEarly = !res.writableFinished));
  const drip = (chunk: Buffer) => {
    // Writes for as long as the reader takes it, never ending on its own.
    const more = () => {
      while (!res.destroyed && ending.written < 200 * MiB) {
        ending.written += chunk.length;
        if (!res.write(chunk)) return void res.once('drain', more);
      }
    };
    more();
  };
  switch (path) {
    case '/declared-huge':
      res.writeHead(200, { ...json, 'Content-Length': String(200 * MiB) });
      res.write('{"a":"');
      return;
    case '/streamed-huge':
      res.writeHead(200, json);
      res.write('{"a":"');
      return drip(Buffer.alloc(64 * 1024, 'x'));
    case '/reset':
      res.writeHead(200, { ...json, 'Content-Length': '1000' });
      res.write('{"a":"' + 'x'.repeat(200));
      setTimeout(() => req.socket.resetAndDestroy(), 50);
      return;
    case '/plain-type':
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
      return res.end('{"a":1}');
    case '/list':
      res.writeHead(200, json);
      return res.end('[]');
    case '/deep':
      res.writeHead(200, json);
      return res.end('['.repeat(500_000) + ']'.repeat(500_000));
    case '/loop':
      res.writeHead(302, { Location: '/loop', 'Access-Control-Allow-Origin': '*' });
      return res.end();
    case '/slow-down':
      res.writeHead(429, { ...json, 'Retry-After': '1' });
      return res.end('{"error":"Too Many Requests"}');
    case '/just-under':
      res.writeHead(200, json);
      return res.end(`{"a":"${'x'.repeat(JSON_LIMIT - 8)}"}`);
  }
  res.writeHead(404, json);
  res.end('{}');
}

let server: Server;
let base = '';
beforeAll(async () => {
  server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    requests.set(path, (requests.get(path) ?? 0) + 1);
    misbehave(path, req, res);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

const fail = (status: number) => `The test service answered ${status}.`;
const service = 'the test service';

describe('reading an answer within its limit', () => {
  it.each([
    ['declares a length over the limit', '/declared-huge', 'The test service sent more than this app reads. Try again in a moment.'],
    ['streams past the limit', '/streamed-huge', 'The test service sent more than this app reads. Try again in a moment.'],
    ['resets the connection part way through the body', '/reset', 'The test service broke off its answer. Try again in a moment.'],
    ['sends good JSON as plain text', '/plain-type', "The test service sent an answer this app can't read. Try again in a moment."],
    ['sends a list, not an object', '/list', "The test service sent an answer this app can't read. Try again in a moment."],
    ['sends JSON nested half a million deep', '/deep', "The test service sent an answer this app can't read. Try again in a moment."],
    ['redirects to itself', '/loop', 'The test service sent this app somewhere else instead of answering. Try again in a moment.'],
    ['asks this app to slow down', '/slow-down', 'The test service asks this app to slow down. Trying again in a moment.'],
  ])('a service that %s fails in its own words', async (_, path, words) => {
    const error = await callService(`${base}${path}`, fail, { service }).catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(words);
    expect(isPlainSentence((error as Error).message)).toBe(true);
    expect(requests.get(path)).toBe(1);
  });

  it('stops reading a huge answer at once and gives the request back', async () => {
    for (const path of ['/declared-huge', '/streamed-huge']) {
      await callService(`${base}${path}`, fail, { service }).catch(() => {});
      await expect.poll(() => endings.get(path)?.closedEarly).toBe(true);
      // What the host got out before the read stopped is the limit and what was on the way, not the 200 MB.
      expect(endings.get(path)!.written).toBeLessThan(JSON_LIMIT + 16 * MiB);
    }
  });

  it('takes an answer just under the limit', async () => {
    const answer = await callService<{ a: string }>(`${base}/just-under`, fail, { service });
    expect(answer.a.length).toBe(JSON_LIMIT - 8);
  });

  it('reads a body of exactly its limit, and fails one byte over', async () => {
    const body = (n: number) => new Response(new Uint8Array(n));
    expect((await readBounded(body(10), { limit: 10 })).byteLength).toBe(10);
    await expect(readBounded(body(11), { limit: 10 })).rejects.toBeInstanceOf(TooBigError);
  });
});

describe('a read given up part way', () => {
  it("ends the body's read on the caller's abort, after the answer's head has come", async () => {
    const { reach } = await import('./failure');
    const own = new AbortController();
    const response = await reach(`${base}/streamed-huge`, { signal: own.signal });
    const reader = response.body!.getReader();
    await reader.read();
    own.abort();
    await expect.poll(() => endings.get('/streamed-huge')?.closedEarly).toBe(true);
    await reader.cancel().catch(() => {});
  });
});
