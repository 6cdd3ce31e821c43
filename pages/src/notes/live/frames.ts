// One live-notes frame: byte 0 the type, bytes 1 to 12 a fresh IV, then the
// AES-GCM ciphertext (with its 16-byte tag) of the payload.
export const FRAME_UPDATE = 0;
export const FRAME_AWARENESS = 1;
export const FRAME_SNAPSHOT = 2;

const IV_BYTES = 12;
const TAG_BYTES = 16;

export async function sealFrame(key: CryptoKey, type: number, payload: Uint8Array): Promise<Uint8Array<ArrayBuffer>> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, payload as Uint8Array<ArrayBuffer>));
  const frame = new Uint8Array(1 + IV_BYTES + sealed.length);
  frame[0] = type;
  frame.set(iv, 1);
  frame.set(sealed, 1 + IV_BYTES);
  return frame;
}

/** The frame's type and payload, or null for a frame too short or sealed with another key. */
export async function openFrame(key: CryptoKey, frame: Uint8Array): Promise<{ type: number; payload: Uint8Array } | null> {
  if (frame.length < 1 + IV_BYTES + TAG_BYTES) return null;
  try {
    const iv = frame.slice(1, 1 + IV_BYTES);
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, frame.slice(1 + IV_BYTES));
    return { type: frame[0], payload: new Uint8Array(plain) };
  } catch {
    return null;
  }
}
