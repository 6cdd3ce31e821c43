import { afterEach, describe, expect, it, vi } from 'vitest';
import { hubProvider, hubReach, retryHub, hubUnreachableText } from './hubProvider';

type Listener = (event: { event: string; id: number; payload: unknown }) => void;

/** The shell's bridge, with `hub_start` answered only when the test says so. */
function fakeBridge() {
  const sent: [string, Record<string, unknown>][] = [];
  const listeners = new Map<number, Listener>();
  const starts: { resolve: () => void; reject: (e: string) => void }[] = [];
  let nextId = 1;
  window.__VANTLE_IPC__ = {
    invoke: async (cmd: string, args: unknown) => {
      const a = args as Record<string, unknown>;
      if (cmd === 'plugin:event|listen') return nextId++;
      if (cmd === 'plugin:event|unlisten') return null;
      sent.push([cmd, a]);
      if (cmd === 'hub_start') return new Promise<null>((resolve, reject) => starts.push({ resolve: () => resolve(null), reject }));
      return null;
    },
    listen: (_event: string, id: number, fn: Listener) => void listeners.set(id, fn),
    unlisten: (_event: string, id: number) => void listeners.delete(id),
  };
  const emit = (net: string, msg: string) => listeners.forEach((fn, id) => fn({ event: 'hub', id, payload: { net, msg } }));
  return { sent, starts, emit, listeners };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const request = (id: number) => ({ jsonrpc: '2.0' as const, id, method: 'chainSpec_v1_chainName', params: [] });

afterEach(() => {
  delete window.__VANTLE_IPC__;
  vi.useRealTimers();
});

describe('the hub provider', () => {
  it('listens first, holds requests until the network has started, then sends them in order', async () => {
    const bridge = fakeBridge();
    const got: unknown[] = [];
    const connection = hubProvider('paseo')((m) => got.push(m));
    connection.send(request(1));
    connection.send(request(2));
    await vi.waitFor(() => expect(bridge.starts).toHaveLength(1));
    expect(bridge.listeners.size).toBe(1);
    expect(bridge.sent).toEqual([['hub_start', { net: 'paseo' }]]);

    bridge.starts[0].resolve();
    await settle();
    connection.send(request(3));
    await settle();
    expect(bridge.sent.slice(1).map(([cmd, a]) => [cmd, a.net, JSON.parse(a.msg as string).id])).toEqual([
      ['hub_send', 'paseo', 1],
      ['hub_send', 'paseo', 2],
      ['hub_send', 'paseo', 3],
    ]);
    expect(hubReach('paseo')).toBe('ready');

    // Only this network's answers reach the client, and only until it disconnects.
    bridge.emit('kusama', JSON.stringify({ jsonrpc: '2.0', id: 1, result: 'Kusama Asset Hub' }));
    bridge.emit('paseo', 'not json');
    bridge.emit('paseo', JSON.stringify({ jsonrpc: '2.0', id: 1, result: 'Paseo Asset Hub' }));
    expect(got).toEqual([{ jsonrpc: '2.0', id: 1, result: 'Paseo Asset Hub' }]);
    connection.disconnect();
    expect(bridge.listeners.size).toBe(0);
  });

  it('says the network cannot be reached when starting is refused, keeps the requests and sends them after a retry', async () => {
    const bridge = fakeBridge();
    const connection = hubProvider('kusama')(() => {});
    connection.send(request(7));
    await vi.waitFor(() => expect(bridge.starts).toHaveLength(1));
    bridge.starts[0].reject('the light client would not start');
    await settle();
    expect(hubReach('kusama')).toBe('unreachable');
    expect(hubUnreachableText('kusama')).toBe("Couldn't reach Asset Hub (KSM) through this computer's light client.");

    retryHub('kusama');
    await settle();
    expect(hubReach('kusama')).toBe('starting');
    bridge.starts[1].resolve();
    await settle();
    expect(bridge.sent.map(([cmd]) => cmd)).toEqual(['hub_start', 'hub_start', 'hub_send']);
    connection.disconnect();
  });

  it('gives up waiting for a start after 30 seconds', async () => {
    const bridge = fakeBridge();
    const connection = hubProvider('kreivo')(() => {});
    vi.useFakeTimers();
    await vi.waitFor(() => expect(bridge.starts).toHaveLength(1));
    await vi.advanceTimersByTimeAsync(29_000);
    expect(hubReach('kreivo')).toBe('starting');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(hubReach('kreivo')).toBe('unreachable');
    connection.disconnect();
  });
});
