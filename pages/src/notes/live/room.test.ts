// @vitest-environment node
import { expect, it } from 'vitest';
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
  const frame = await sealFrame(await liveNoteKey(typed), 0, new Uint8Array([1, 2, 3]));
  expect((await openFrame(await liveNoteKey(plain), frame))?.payload).toEqual(new Uint8Array([1, 2, 3]));
  expect(await openFrame(await liveNoteKey('team-notes'), frame)).toBeNull();
});

it('the room id is the SHA-256 of the prefixed name and the salt has its fixed form', async () => {
  const { createHash } = await import('node:crypto');
  expect(await liveNoteRoomId('alice-and-bob')).toBe(
    createHash('sha256').update('tovrin-shared-notes-room-v1:alice-and-bob').digest('hex'),
  );
  expect(LIVE_NOTES_SALT).toMatch(/^[a-z]+(-[a-z]+)+$/);
  expect(LIVE_NOTES_SALT).toHaveLength(26);
});

it('keys cannot be read out', async () => {
  const key = await liveNoteKey('room');
  expect(key.extractable).toBe(false);
  expect(key.algorithm).toMatchObject({ name: 'AES-GCM', length: 256 });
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
