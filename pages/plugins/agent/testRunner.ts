// Test support: the shell's bridge with a stand-in for the assistant runner,
// and the fake edition services reached at the test build's addresses with
// a fetch that streams.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
// @ts-expect-error the fake is plain JavaScript
import { startEditionServices } from '../../../tests/fakes/edition-services/server.mjs';

export type RunStep = { line: string } | { end: { ok: boolean; error: string } } | { wait: number };

/** The bridge: `claude_ask` plays the steps `run` gives for its arguments, as `claude` events. */
export function fakeRunner(run: (args: { id: string; system: string; prompt: string }) => RunStep[] | Promise<never>) {
  const commands: { cmd: string; args: Record<string, string> }[] = [];
  const handlers = new Map<number, (e: { payload: unknown }) => void>();
  let next = 1;
  const emit = (payload: unknown) => [...handlers.values()].forEach((h) => h({ payload }));
  window.__VANTLE_IPC__ = {
    async invoke(cmd: string, args: unknown) {
      const a = (args ?? {}) as Record<string, string>;
      commands.push({ cmd, args: a });
      if (cmd === 'plugin:event|listen') return next++;
      if (cmd === 'plugin:event|unlisten' || cmd === 'claude_stop') return null;
      if (cmd === 'claude_ask') {
        const steps = run(a as { id: string; system: string; prompt: string });
        if (!Array.isArray(steps)) return steps;
        void (async () => {
          for (const step of steps) {
            await new Promise((r) => setTimeout(r, 'wait' in step ? step.wait : 0));
            if ('line' in step) emit({ id: a.id, line: step.line, end: null });
            if ('end' in step) emit({ id: a.id, line: null, end: step.end });
          }
        })();
        return null;
      }
      throw `unknown command ${cmd}`;
    },
    listen(_event: string, id: number, fn: (e: { event: string; id: number; payload: unknown }) => void) {
      handlers.set(id, (e) => fn({ event: 'claude', id, payload: e.payload }));
    },
    unlisten(_event: string, id: number) {
      handlers.delete(id);
    },
  };
  return { commands, emit, listening: () => handlers.size };
}

export const delta = (text: string) =>
  JSON.stringify({ type: 'stream_event', event: { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } } });
export const result = (fields: Record<string, unknown>) => JSON.stringify({ type: 'result', ...fields });

interface Server {
  maker: number;
  partner: number;
  close(): Promise<void>;
}

/** The fake services for a file; `session()` signs a member in at its door. */
export function useAgentServices() {
  let server: Server | null = null;
  const realFetch = globalThis.fetch;
  const local = (url: string) =>
    url
      .replace('http://127.0.0.1:47801', `http://127.0.0.1:${server!.maker}`)
      .replace('http://127.0.0.1:47802', `http://127.0.0.1:${server!.partner}`);
  const control = (path: string, body?: unknown) =>
    realFetch(`http://127.0.0.1:${server!.maker}/__control/${path}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then(
      (r) => r.json(),
    );
  const services = {
    control,
    log: () => control('log') as Promise<{ path: string; headers: Record<string, string>; body: Record<string, unknown> }[]>,
    async session(): Promise<string> {
      const start = await realFetch(local('http://127.0.0.1:47801/api/sarnic/app/pair/start'), { method: 'POST', body: '{}' }).then((r) => r.json());
      return (await control('approve', { code: start.code })).session as string;
    },
  };
  beforeAll(async () => {
    server = (await startEditionServices()) as Server;
  });
  afterAll(() => server?.close());
  beforeEach(async () => {
    await control('reset', {});
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => realFetch(local(String(input)), init));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__VANTLE_IPC__;
  });
  return services;
}
