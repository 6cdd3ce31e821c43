// The program's socket: answers by corrId, events, time-outs, and the view's
// search for the program's address, and the open session's contact list.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invokeBackend } from '../../../src/plugin-api';
import { fakeBridge } from '../../../src/test/fakeBridge';
import { CONNECT_FAILED, SimplexClient, type SocketFactory } from './client';
import { Program } from './program';
import { COULDNT_REACH, openSession, reachProgram } from './session';

/** A socket the test plays: what the page sent, and a way to answer. */
function fakeSocket(opens = true) {
  const sent: { corrId: string; cmd: string }[] = [];
  const socket = {
    readyState: 1,
    onopen: null as ((e: Event) => void) | null,
    onerror: null as ((e: Event) => void) | null,
    onclose: null as ((e: CloseEvent) => void) | null,
    onmessage: null as ((e: MessageEvent) => void) | null,
    send: (text: string) => sent.push(JSON.parse(text)),
    close: vi.fn(),
  };
  const open: SocketFactory = () => {
    queueMicrotask(() => (opens ? socket.onopen?.(new Event('open')) : socket.onerror?.(new Event('error'))));
    return socket as never;
  };
  const deliver = (value: unknown) => socket.onmessage?.({ data: typeof value === 'string' ? value : JSON.stringify(value) } as MessageEvent);
  return { sent, open, deliver, socket };
}

afterEach(() => {
  vi.useRealTimers();
  delete window.__VANTLE_IPC__;
});

describe('the socket', () => {
  it('matches answers by corrId and hands everything else to the listeners', async () => {
    const fake = fakeSocket();
    const client = await SimplexClient.connect('ws://x', fake.open);
    const events: unknown[] = [];
    client.onEvent((e) => events.push(e));
    const first = client.command('/user');
    const second = client.command('/_contacts 1');
    expect(fake.sent).toEqual([
      { corrId: '1', cmd: '/user' },
      { corrId: '2', cmd: '/_contacts 1' },
    ]);
    fake.deliver({ corrId: '2', resp: { type: 'contactsList', contacts: [] } });
    fake.deliver('not json');
    fake.deliver({ corrId: '99', resp: { type: 'late' } });
    fake.deliver({ resp: { type: 'contactConnected' } });
    fake.deliver({ type: 'bare' });
    fake.deliver({ corrId: '1', resp: { type: 'activeUser', user: { userId: 1 } } });
    expect(await second).toEqual({ type: 'contactsList', contacts: [] });
    expect(await first).toEqual({ type: 'activeUser', user: { userId: 1 } });
    expect(events).toEqual([{ type: 'late' }, { type: 'contactConnected' }, { type: 'bare' }]);
  });

  it('fails an unanswered command after its time-out, and a socket that never opens', async () => {
    vi.useFakeTimers();
    const fake = fakeSocket();
    const client = await SimplexClient.connect('ws://x', fake.open);
    const waiting = expect(client.command('/_get chat @1 count=100')).rejects.toThrow('timeout: /_get chat @1 count=100');
    await vi.advanceTimersByTimeAsync(15_000);
    await waiting;
    await expect(SimplexClient.connect('ws://x', fakeSocket(false).open)).rejects.toThrow(CONNECT_FAILED);
  });

  it.each([
    [{ type: 'chatCmdError', chatError: { type: 'error', errorType: { type: 'commandError', message: 'bad link' } } }, 'bad link'],
    [{ type: 'chatCmdError', chatError: { type: 'errorStore', storeError: { type: 'contactNotFound' } } }, 'contactNotFound'],
    [{ type: 'chatCmdError', chatError: { type: 'errorAgent', agentError: { type: 'SMP' } } }, 'SMP'],
    [{ type: 'chatCmdError', chatError: { type: 'errorChat', errorType: { type: 'noActiveUser' } } }, 'noActiveUser'],
    [{ type: 'chatCmdError', chatError: {} }, 'unknown'],
    [{ type: 'somethingElse' }, 'somethingElse'],
  ])('an answer of another type says why: %j', async (resp, reason) => {
    const fake = fakeSocket();
    const program = new Program(await SimplexClient.connect('ws://x', fake.open));
    const asked = program.contacts();
    await Promise.resolve();
    fake.deliver({ corrId: '1', resp: { type: 'activeUser', user: { userId: 7 } } });
    await vi.waitFor(() => expect(fake.sent).toHaveLength(2));
    expect(fake.sent[1].cmd).toBe('/_contacts 7');
    fake.deliver({ corrId: '2', resp });
    await expect(asked).rejects.toThrow(`private messages said no: ${reason}`);
  });
});

it('keeps asking for the address for 30 s, then says it could not reach the program', async () => {
  const bridge = fakeBridge((cmd) => (cmd === 'simplex_ws' ? null : undefined));
  // The bridge's module loads on first use; load it before the clock is faked.
  await invokeBackend('simplex_status');
  vi.useFakeTimers();
  let failed: unknown = null;
  const reaching = reachProgram(() => false).catch((e) => (failed = e));
  await vi.advanceTimersByTimeAsync(28_000);
  expect(failed).toBeNull();
  await vi.advanceTimersByTimeAsync(2_000);
  await reaching;
  expect((failed as Error).message).toBe(COULDNT_REACH);
  expect(bridge.of('simplex_ws')).toHaveLength(30);
});

it('keeps the contacts a retry found when another contact connects later', async () => {
  fakeBridge((cmd) => (cmd === 'simplex_ws' ? 'ws://x' : undefined));
  const fake = fakeSocket();
  const contact = (id: number) => ({ contactId: id, localDisplayName: `c${id}` });
  let listed = [] as ReturnType<typeof contact>[];
  // The program answers who the user is and who its contacts are.
  fake.socket.send = (text: string) => {
    const { corrId, cmd } = JSON.parse(text);
    const resp = cmd === '/user' ? { type: 'activeUser', user: { userId: 1 } } : { type: 'contactsList', contacts: listed };
    queueMicrotask(() => fake.deliver({ corrId, resp }));
    return 0;
  };
  const seen: number[][] = [];
  const on = { contacts: (c: { id: number }[]) => seen.push(c.map((x) => x.id)), messages: () => {}, failed: () => {}, closed: () => {} };
  const session = await openSession(() => ({ handle: 'ada', did: 'did:ada' }), on, () => false, fake.open);
  expect(session.contacts).toEqual([]);
  listed = [contact(1)];
  await session.retry();
  fake.deliver({ resp: { type: 'contactConnected', contact: contact(2) } });
  expect(seen).toEqual([[1], [1, 2]]);
  session.close();
});
