// One live-notes frame: byte 0 the type, bytes 1 to 12 a fresh IV, then the
// AES-GCM ciphertext (with its 16-byte tag) of the payload.
//
// Sealing and opening run in the page's own turn (AES-GCM in script) rather
// than through WebCrypto: its answer is a task of its own, which waits behind
// the window drawing the very key that made the update, so a keystroke left
// the typing window only after it was on screen there. The bytes are the same
// either way, so members on either side read each other's frames.
import { gcm } from '@noble/ciphers/aes.js';

export const FRAME_UPDATE = 0;
export const FRAME_AWARENESS = 1;
export const FRAME_SNAPSHOT = 2;

const IV_BYTES = 12;
const TAG_BYTES = 16;

/** A room's AES-256-GCM key: its 32 bytes. */
export type RoomKey = Uint8Array;

export function sealFrame(key: RoomKey, type: number, payload: Uint8Array): Uint8Array<ArrayBuffer> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = gcm(key, iv).encrypt(payload);
  const frame = new Uint8Array(1 + IV_BYTES + sealed.length);
  frame[0] = type;
  frame.set(iv, 1);
  frame.set(sealed, 1 + IV_BYTES);
  return frame;
}

/** The frame's type and payload, or null for a frame too short or sealed with another key. */
export function openFrame(key: RoomKey, frame: Uint8Array): { type: number; payload: Uint8Array } | null {
  if (frame.length < 1 + IV_BYTES + TAG_BYTES) return null;
  try {
    const payload = gcm(key, frame.subarray(1, 1 + IV_BYTES)).decrypt(frame.subarray(1 + IV_BYTES));
    return { type: frame[0], payload };
  } catch {
    return null;
  }
}
