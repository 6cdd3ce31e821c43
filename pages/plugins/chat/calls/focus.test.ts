// Which LiveKit service a call is joined at: a call already running is joined
// at its first membership's focus only when that is one of the edition's own
// hosts over https (loopback over http in a test build); else the user's own.
// It runs in the page's environment, as the edition's hosts come through the app's barrel.
import { describe, expect, it } from 'vitest';
import { JSON_LIMIT } from '../../../src/plugin-api';
import { discoverFocus, fetchToken, runningFocus } from './focus';

const HOMESERVER = 'http://127.0.0.1:47803';
const livekit = (url: unknown) => ({ type: 'livekit', livekit_service_url: url, livekit_alias: '!room' });
const membership = (...foci: unknown[]) => ({ getPreferredFoci: () => foci });

describe('the focus of a running call', () => {
  it.each([
    ['no call running', [], null],
    ['an own host over https', [membership(livekit('https://127.0.0.1:47801/livekit/jwt'))], 'https://127.0.0.1:47801/livekit/jwt'],
    ['the homeserver itself', [membership(livekit(`${HOMESERVER}/livekit/jwt`))], `${HOMESERVER}/livekit/jwt`],
    ['a host of someone else', [membership(livekit('https://elsewhere.example/jwt'))], null],
    ['plain http to a host of someone else', [membership(livekit('http://elsewhere.example/jwt'))], null],
    ['an own host name inside another', [membership(livekit('https://127.0.0.1.elsewhere.example/jwt'))], null],
    ['not an address', [membership(livekit('not a url'))], null],
    ['not text', [membership(livekit(42))], null],
    ['another kind of focus first', [membership({ type: 'full-mesh' }, livekit('https://127.0.0.1:47801/jwt'))], 'https://127.0.0.1:47801/jwt'],
    ['only the first membership counts', [membership(livekit('https://elsewhere.example/jwt')), membership(livekit('https://127.0.0.1:47801/jwt'))], null],
    ['a membership that cannot be read', [{ getPreferredFoci: () => { throw new Error('odd event'); } }], null],
  ])('%s', (_, memberships, expected) => {
    expect(runningFocus(memberships, HOMESERVER)).toBe(expected);
  });
});

describe('answers read up to a limit', () => {
  // Declares more than the limit: refused unread, as a body that runs past it would be.
  const tooMuch = async () => new Response('{}', { headers: { 'Content-Type': 'application/json', 'Content-Length': String(JSON_LIMIT + 1) } });

  it('takes a discovery answer past the limit as none, and falls back to the homeserver', async () => {
    expect(await discoverFocus('@a:hs.example', HOMESERVER, tooMuch)).toEqual({ type: 'livekit', livekit_service_url: `${HOMESERVER}/livekit/jwt` });
  });

  it('takes a token answer past the limit as no token', async () => {
    await expect(fetchToken(HOMESERVER, { room: '!r', openid_token: {} as never, device_id: 'D' }, tooMuch)).rejects.toThrow('The call did not start (200).');
  });
});
