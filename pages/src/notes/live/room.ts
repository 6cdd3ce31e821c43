// A live note's room: its name, its id on the relay, its key and its address.
// Everyone who types the same name reaches the same room and the same key;
// the relay only ever sees the id and ciphertext.
import type { RoomKey } from './frames';

/** Built into every build that must share rooms; the same for every room. */
export const LIVE_NOTES_SALT = 'tovrin-shared-notes-pepper';
const ROOM_ID_PREFIX = 'tovrin-shared-notes-room-v1:';
const KEY_ITERATIONS = 100_000;
const KEY_BITS = 256;

/** What the member typed, trimmed, lower-cased, each run of blanks turned into "-". */
export function normaliseRoomName(typed: string): string {
  return typed.trim().toLowerCase().replace(/\s+/g, '-');
}

export async function liveNoteRoomId(room: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(ROOM_ID_PREFIX + room));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The room's AES-256-GCM key: PBKDF2 (SHA-256, the room name, the fixed salt) gives its 32 bytes,
 * which the page keeps so it seals in its own turn (see frames.ts). They are the bytes a
 * WebCrypto AES-GCM key derived the same way holds, and they say no more than the room name
 * the page already has.
 */
export async function liveNoteKey(room: string): Promise<RoomKey> {
  const encoder = new TextEncoder();
  const password = await crypto.subtle.importKey('raw', encoder.encode(room), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: encoder.encode(LIVE_NOTES_SALT), iterations: KEY_ITERATIONS },
    password,
    KEY_BITS,
  );
  return new Uint8Array(bits);
}

/** The relay's address for a room: the edition's relay, "/yjs/" and the room id. */
export function relayAddress(relayBase: string, roomId: string): string {
  return `${relayBase.replace(/\/+$/, '')}/yjs/${roomId}`;
}

/** A steady colour per name: "hsl(h 70% 45%)" with h folded from the name's UTF-16 units. */
export function nameColour(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i += 1) h = (h * 31 + name.charCodeAt(i)) % 360;
  return `hsl(${h} 70% 45%)`;
}

const GUEST_KEY = 'vantle.collab.guest';

/** The member's handle, else a guest name kept for this browser session. */
export function displayName(handle: string | null | undefined): string {
  if (handle) return handle;
  try {
    const kept = window.sessionStorage.getItem(GUEST_KEY);
    if (kept) return kept;
  } catch {
    /* a fresh name below */
  }
  const alphabet = '0123456789abcdefghijklmnopqrstuvwxyz';
  const name = `guest-${Array.from(crypto.getRandomValues(new Uint8Array(4)), (b) => alphabet[b % 36]).join('')}`;
  try {
    window.sessionStorage.setItem(GUEST_KEY, name);
  } catch {
    /* the name lasts this page only */
  }
  return name;
}
