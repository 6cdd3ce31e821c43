// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { openFrame, sealFrame } from './frames';
import { LIVE_NOTES_SALT, liveNoteKey, liveNoteRoomId, nameColour, normaliseRoomName, relayAddress } from './room';

it('a room name typed with capitals and blanks reaches the same room id and key', async () => {
  const typed = normaliseRoomName('  Team   Notes\tWeekly ');
  expect(typed).toBe('team-notes-weekly');
  const plain = 'team-notes-weekly';
  const [id, same] = [await liveNoteRoomId(typed), await liveNoteRoomId(plain)];
  expect(id).toMatch(/^[0-9a-f]{64}$/);
  expect(same).toBe(id);
  expect(await liveNoteRoomId('team-notes')).not.toBe(id);

  // The same key: what one seals, the other opens; another room's key opens nothing.
  const frame = sealFrame(await liveNoteKey(typed), 0, new Uint8Array([1, 2, 3]));
  expect(openFrame(await liveNoteKey(plain), frame)?.payload).toEqual(new Uint8Array([1, 2, 3]));
  expect(openFrame(await liveNoteKey('team-notes'), frame)).toBeNull();
});

it('the room id is the SHA-256 of the prefixed name and the salt has its fixed form', async () => {
  const { createHash } = await import('node:crypto');
  expect(await liveNoteRoomId('alice-and-bob')).toBe(
    createHash('sha256').update('tovrin-shared-notes-room-v1:alice-and-bob').digest('hex'),
  );
  expect(LIVE_NOTES_SALT).toMatch(/^[a-z]+(-[a-z]+)+$/);
  expect(LIVE_NOTES_SALT).toHaveLength(26);
});

describe('frames sealed here and by WebCrypto with the room key it derives', () => {
  const room = 'alice-and-bob';
  // A member whose page seals through WebCrypto: its non-extractable AES-GCM key, derived
  // from the room name with the fixed salt, and the frame laid out as ours.
  const webCryptoKey = async () => {
    const encoder = new TextEncoder();
    const password = await crypto.subtle.importKey('raw', encoder.encode(room), 'PBKDF2', false, ['deriveKey']);
    return crypto.subtle.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt: encoder.encode(LIVE_NOTES_SALT), iterations: 100_000 },
      password,
      { name: 'AES-GCM', length: 256 },
      false,
      ['encrypt', 'decrypt'],
    );
  };
  const webCryptoSeal = async (key: CryptoKey, type: number, payload: Uint8Array<ArrayBuffer>) => {
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, payload));
    return new Uint8Array([type, ...iv, ...sealed]);
  };
  const webCryptoOpen = async (key: CryptoKey, frame: Uint8Array<ArrayBuffer>) =>
    new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv: frame.slice(1, 13) }, key, frame.slice(13)));

  it('the key is PBKDF2-SHA-256 of the room name, 100,000 rounds with the fixed salt', async () => {
    const { pbkdf2Sync } = await import('node:crypto');
    expect(await liveNoteKey(room)).toEqual(new Uint8Array(pbkdf2Sync(room, LIVE_NOTES_SALT, 100_000, 32, 'sha256')));
  });

  it.each([
    ['an empty update', 0],
    ['one keystroke', 24],
    ['a snapshot across many blocks', 5_000],
  ])('%s: each side opens what the other sealed, byte for byte', async (_, size) => {
    const [ours, theirs] = await Promise.all([liveNoteKey(room), webCryptoKey()]);
    const payload = crypto.getRandomValues(new Uint8Array(size));
    for (const type of [0, 1, 2]) {
      const sealedHere = sealFrame(ours, type, payload);
      expect(sealedHere).toHaveLength(1 + 12 + size + 16);
      expect(sealedHere[0]).toBe(type);
      expect(await webCryptoOpen(theirs, sealedHere)).toEqual(payload);
      const sealedThere = await webCryptoSeal(theirs, type, payload);
      expect(openFrame(ours, sealedThere)).toEqual({ type, payload });
    }
  });

  it('a frame changed anywhere after its type, or cut short, does not open', async () => {
    const key = await liveNoteKey(room);
    const frame = sealFrame(key, 0, new Uint8Array([1, 2, 3, 4]));
    for (const at of [1, 12, 13, frame.length - 1]) {
      const changed = frame.slice();
      changed[at] ^= 1;
      expect(openFrame(key, changed)).toBeNull();
    }
    expect(openFrame(key, frame.slice(0, 1 + 12 + 15))).toBeNull();
  });

  it('every frame gets a fresh IV', async () => {
    const key = await liveNoteKey(room);
    const ivs = new Set(Array.from({ length: 50 }, () => sealFrame(key, 0, new Uint8Array([7])).slice(1, 13).join()));
    expect(ivs.size).toBe(50);
  });
});

it.each([
  ['', 'hsl(0 70% 45%)'],
  ['A', 'hsl(65 70% 45%)'],
  ['ab', `hsl(${(97 * 31 + 98) % 360} 70% 45%)`],
])('the colour of %j is %s', (name, colour) => {
  expect(nameColour(name)).toBe(colour);
});

it('the relay address keeps the relay base and adds the room path', () => {
  expect(relayAddress('wss://relay.test/', 'abc')).toBe('wss://relay.test/yjs/abc');
});
