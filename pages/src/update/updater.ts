// The self-update's state and the small rules around it: the channel, the
// progress figure and the what's-new record kept across the restart.
import { removeKey } from '../edition/storage';

export const CHANNEL_KEY = 'vantle.update-channel.v1';
export const WHATS_NEW_KEY = 'vantle.whats-new.v1';

export type UpdateState =
  | { status: 'idle' }
  | { status: 'checking' }
  | { status: 'available'; version: string; notes: string }
  | { status: 'downloading'; pct: number }
  | { status: 'ready' }
  | { status: 'updated'; version: string; notes: string }
  | { status: 'uptodate' }
  | { status: 'error'; message: string };

export type Channel = 'stable' | 'early';

export function readChannel(): Channel {
  try {
    return window.localStorage.getItem(CHANNEL_KEY) === 'early' ? 'early' : 'stable';
  } catch {
    return 'stable';
  }
}

export function writeChannel(channel: Channel): void {
  try {
    window.localStorage.setItem(CHANNEL_KEY, channel);
  } catch {
    /* the next start checks the stable channel */
  }
}

/** Self-update runs only in the desktop shell, on a computer, for an edition that updates itself. */
export function selfUpdateOn(desktop: boolean, userAgent: string, editionUpdates: boolean): boolean {
  return desktop && editionUpdates && !/android|iphone|ipad|ipod/i.test(userAgent);
}

/** Percent of the download so far; 0 while no total is known. */
export function percent(received: number, total: number): number {
  if (!total) return 0;
  return Math.min(100, Math.round((received / total) * 100));
}

/**
 * The what's-new record for the version now running, if there is one with
 * notes; the record is removed in every case.
 */
export function takeWhatsNew(running: string | null): { version: string; notes: string } | null {
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(WHATS_NEW_KEY);
  } catch {
    text = null;
  }
  removeKey(WHATS_NEW_KEY);
  if (!text || !running) return null;
  try {
    const record = JSON.parse(text) as { version?: unknown; notes?: unknown };
    if (record && record.version === running && typeof record.notes === 'string' && record.notes.trim())
      return { version: running, notes: record.notes };
  } catch {
    /* an unreadable record is dropped */
  }
  return null;
}

export function errorText(e: unknown, fallback: string): string {
  if (typeof e === 'string' && e) return e;
  if (e instanceof Error && e.message) return e.message;
  return fallback;
}
