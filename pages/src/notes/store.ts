// The member's notes, kept in local storage and written whole after each change.
export interface Note {
  id: string;
  body: string;
  intent: string;
  tags: string[];
  people: string[];
  type: string;
  ts: number;
  synced: boolean;
  shared?: { id: string; at: number };
}

export const NOTES_KEY = 'vantle.notes.v2';
export const OLD_NOTES_KEY = 'vantle.notes.v1';

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);

function asNote(v: unknown): Note | null {
  if (!v || typeof v !== 'object') return null;
  const n = v as Partial<Note>;
  if (typeof n.id !== 'string' || typeof n.body !== 'string') return null;
  const shared = n.shared && typeof n.shared.id === 'string' ? { id: n.shared.id, at: Number(n.shared.at) || 0 } : undefined;
  return {
    id: n.id,
    body: n.body,
    intent: typeof n.intent === 'string' ? n.intent : '',
    tags: strings(n.tags),
    people: strings(n.people),
    type: typeof n.type === 'string' ? n.type : 'note',
    ts: typeof n.ts === 'number' ? n.ts : 0,
    synced: false,
    ...(shared ? { shared } : {}),
  };
}

function parseList(text: string): unknown[] {
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/** The stored notes; the older list is read (and turned into notes) only while the newer is absent. */
export function readNotes(): Note[] {
  let text: string | null = null;
  let old: string | null = null;
  try {
    text = window.localStorage.getItem(NOTES_KEY);
    if (text === null) old = window.localStorage.getItem(OLD_NOTES_KEY);
  } catch {
    return [];
  }
  if (text !== null) return parseList(text).map(asNote).filter((n): n is Note => n !== null);
  if (old === null) return [];
  return parseList(old)
    .map((v) => asNote(v && typeof v === 'object' ? { ...v, intent: '', tags: [], people: [], type: 'note' } : v))
    .filter((n): n is Note => n !== null);
}

/** Writes the list whole; false when this computer wouldn't keep it (storage full or blocked). */
export function writeNotes(notes: Note[]): boolean {
  try {
    window.localStorage.setItem(NOTES_KEY, JSON.stringify(notes));
    return true;
  } catch {
    return false;
  }
}

/** Tags are lower-case, with blanks turned into "-". */
export function normaliseTag(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, '-');
}

export function searchNotes(notes: Note[], text: string): Note[] {
  const needle = text.toLowerCase();
  const has = (s: string) => s.toLowerCase().includes(needle);
  return notes.filter((n) => has(n.body) || has(n.intent) || n.tags.some(has) || n.people.some(has));
}
