// @vitest-environment node
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { failureText, isUnreachable, reach, UnreachableError, unreachableText } from './failure';
import { callService } from './service';

const SIGN_IN = "Couldn't reach the sign-in service. Check your connection and try again.";

describe('failures in plain words', () => {
  it.each([
    ['WebKit', new TypeError('Load failed'), SIGN_IN],
    ['Chromium', new TypeError('Failed to fetch'), SIGN_IN],
    ['Gecko', new TypeError('NetworkError when attempting to fetch resource.'), SIGN_IN],
    ['Node', new TypeError('fetch failed'), SIGN_IN],
    ['a time limit', Object.assign(new Error('signal timed out'), { name: 'TimeoutError' }), SIGN_IN],
    ['our own unreachable error', new UnreachableError('the sign-in service'), SIGN_IN],
    ['a service sentence', new Error('The door is closed for repairs.'), 'The door is closed for repairs.'],
    ['a programming fault stays itself', new TypeError('x is not a function'), 'x is not a function'],
    ['an empty error', new Error(''), 'That did not work. Try again.'],
    ['a back-end text', 'the exchange isn\'t ready yet', "the exchange isn't ready yet"],
    ['nothing at all', undefined, 'That did not work. Try again.'],
  ])('%s', (_, error, text) => {
    expect(failureText(error, 'the sign-in service')).toBe(text);
  });

  it('names the service, or says "the service"', () => {
    expect(unreachableText()).toBe("Couldn't reach the service. Check your connection and try again.");
    expect(isUnreachable(new Error('Load failed'))).toBe(false); // only the engine's TypeError means no answer
  });
});

describe('reach', () => {
  // A host that takes the connection and never answers.
  let silent: Server;
  let silentUrl = '';
  beforeAll(async () => {
    silent = createServer(() => {});
    await new Promise<void>((r) => silent.listen(0, '127.0.0.1', r));
    silentUrl = `http://127.0.0.1:${(silent.address() as AddressInfo).port}/`;
  });
  afterAll(() => {
    silent.closeAllConnections();
    silent.close();
  });

  it('gives up on a host that never answers, in plain words', async () => {
    const started = Date.now();
    const error = await reach(silentUrl, {}, { service: 'the sign-in service', timeoutMs: 300 }).catch((e) => e);
    expect(error).toBeInstanceOf(UnreachableError);
    expect(error.message).toBe(SIGN_IN);
    expect(Date.now() - started).toBeLessThan(10000);
  });

  it('a refused connection fails the same way through the shared service call', async () => {
    // Port 9 (discard) has no listener here: the connection is refused at once.
    const error = await callService('http://127.0.0.1:9/api', (s) => `answered ${s}`, { service: 'the plugin registry' }).catch((e) => e);
    expect(error.message).toBe("Couldn't reach the plugin registry. Check your connection and try again.");
  });

  it('the caller\'s own abort stays an abort', async () => {
    const abort = new AbortController();
    const call = reach(silentUrl, { signal: abort.signal }, { timeoutMs: 5000 });
    abort.abort();
    const error = await call.catch((e) => e);
    expect(error).not.toBeInstanceOf(UnreachableError);
    expect(error.name).toBe('AbortError');
  });
});
