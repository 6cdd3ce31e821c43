// The sessions record and one session, as the sessions service answers
// them; the page keeps a reduced copy of the record for when it can't reach it.
import { callService, instance, readJson, serviceUrl, writeJson } from '../../src/plugin-api';

export const DEFAULT_CADENCE = 'Mondays 15:00 UK';
export const RECORD_KEY = 'vantle.sarnic-record.v1';

export interface SessionSummary {
  id: string;
  date: string;
  status: string;
  frame?: string;
  topics?: string[];
  attendance_count?: number;
  speaker_count?: number;
  duration_minutes?: number;
}

export interface SessionsRecord {
  cadence?: string;
  sessions?: SessionSummary[];
  open_questions?: { text: string; raised_by?: string; session?: string }[];
  motifs?: { id: string; label: string; summary?: string; sessions?: string[] }[];
  concepts?: { promoted?: { slug: string; summary?: string; appears_in?: string[]; first_speaker?: string }[]; provisional_count?: number };
  counts?: { sessions?: number; attendees?: number; open_questions?: number };
}

export interface SessionDetail {
  date?: string;
  duration_minutes?: number;
  frame?: string;
  topics?: string[];
  extract?: {
    decisions?: { what: string; by?: string }[];
    quotes?: { text: string; speaker?: string; timestamp?: string }[];
    concepts?: { name: string; summary?: string; first_speaker?: string }[];
    questions?: { text: string; raised_by?: string }[];
  };
  attendance_names?: string[];
  speaker_map?: Record<string, string>;
  deck?: { html?: string };
}

/** Only `keys` of an object that has them; nothing for anything else. */
function pick<T>(value: unknown, keys: readonly string[]): T | undefined {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return undefined;
  const from = value as Record<string, unknown>;
  return Object.fromEntries(keys.filter((k) => from[k] !== undefined).map((k) => [k, from[k]])) as T;
}

function pickEach<T>(list: unknown, keys: readonly string[]): T[] | undefined {
  return Array.isArray(list) ? list.map((item) => pick<T>(item, keys)).filter((item): item is T => item !== undefined) : undefined;
}

/** Exactly the fields the page uses, at every level, so the stored copy holds nothing else. */
export function reduceRecord(record: SessionsRecord): SessionsRecord {
  const concepts = pick<{ promoted?: unknown; provisional_count?: number }>(record.concepts, ['promoted', 'provisional_count']);
  const reduced: SessionsRecord = {
    cadence: record.cadence,
    sessions: pickEach(record.sessions, ['id', 'date', 'status', 'frame', 'topics', 'attendance_count', 'speaker_count', 'duration_minutes']),
    open_questions: pickEach(record.open_questions, ['text', 'raised_by', 'session']),
    motifs: pickEach(record.motifs, ['id', 'label', 'summary', 'sessions']),
    concepts: concepts && { ...concepts, promoted: pickEach(concepts.promoted, ['slug', 'summary', 'appears_in', 'first_speaker']) },
    counts: pick(record.counts, ['sessions', 'attendees', 'open_questions']),
  };
  return JSON.parse(JSON.stringify(reduced)) as SessionsRecord;
}

export const serviceBase = () => instance.ostravineBase;

/** A sessions service that takes the call and never answers is given up on after this. */
export const RECORD_WAIT_MS = 20_000;

export async function fetchRecord(): Promise<SessionsRecord> {
  return callService<SessionsRecord>(serviceUrl(serviceBase(), '/api/sarnIC'), (s) => `the record answered ${s}`, {
    service: 'the sessions service',
    timeoutMs: RECORD_WAIT_MS,
  });
}

export async function fetchSession(id: string): Promise<SessionDetail> {
  return callService<SessionDetail>(serviceUrl(serviceBase(), `/api/sarnIC/${encodeURIComponent(id)}`), (s) => `the session answered ${s}`, {
    service: 'the sessions service',
    timeoutMs: RECORD_WAIT_MS,
  });
}

export function storedRecord(): SessionsRecord | null {
  const stored = readJson(RECORD_KEY);
  return stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as SessionsRecord) : null;
}

export function storeRecord(record: SessionsRecord): void {
  writeJson(RECORD_KEY, reduceRecord(record));
}

/** The first scheduled session, or none. */
export const nextSession = (record: SessionsRecord | null) => record?.sessions?.find((s) => s.status === 'scheduled') ?? null;

const PALETTE = ['#ff3b30', '#ff9500', '#ffcc00', '#34c759', '#00c7be', '#007aff', '#af52de'];
const DARK_TEXT = new Set(['#ffcc00', '#34c759', '#00c7be']);

/** A session's colour and the text colour on it, from the digits of its id. */
export function sessionColour(id: string): { background: string; color: string } {
  const digits = Math.max(1, Number(id.replace(/\D/g, '')) || 0);
  const background = PALETTE[(digits - 1) % 7];
  return { background, color: DARK_TEXT.has(background) ? '#1a1a1a' : '#ffffff' };
}

/** Motif colours: every second palette entry in turn. */
export const motifColour = (i: number) => PALETTE[(i * 2) % 7];

/** "ideas-that-stick" → "Ideas that stick". */
export function slugWords(slug: string): string {
  const words = slug.replace(/-/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** Where the sessions service's pages are: the collective's origin, or the maker's web host. */
export function pageBase(makerHost: string): string {
  return serviceBase() || makerHost;
}
