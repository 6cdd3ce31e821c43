// The sessions record and one session, as the sessions service answers
// them; the page keeps a reduced copy of the record for when it can't reach it.
import { BrokeOffError, callService, fieldsOf, instance, RedirectError, ServiceError, TooBigError, listOf, numberOf, readJson, serviceUrl, textOf, textsOf, writeJson, type Fields } from '../../src/plugin-api';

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

/** Each entry of a list that is an object and reads as `T`; anything else is left out. */
function each<T>(list: unknown, read: (f: Fields) => T | null): T[] {
  return listOf(list).flatMap((item) => {
    const fields = fieldsOf(item);
    const value = fields && read(fields);
    return value ? [value] : [];
  });
}

/** Keeps only the keys whose value is set, so a reduced copy holds nothing absent. */
const defined = <T extends object>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

const DATE = /^\d{4}-\d{2}-\d{2}$/;

/**
 * The record as far as the page uses it, every field of the type it is used
 * as; null when the answer isn't a record at all (no list of sessions). Odd or
 * missing fields read as absent; a session needs an id, a date and a status.
 */
export function checkRecord(value: unknown): SessionsRecord | null {
  const record = fieldsOf(value);
  if (!record || !Array.isArray(record.sessions)) return null;
  const concepts = fieldsOf(record.concepts);
  const counts = fieldsOf(record.counts);
  return defined<SessionsRecord>({
    cadence: textOf(record.cadence),
    sessions: each(record.sessions, (s) => {
      const id = textOf(s.id);
      const date = textOf(s.date);
      const status = textOf(s.status);
      if (!id || !date || !DATE.test(date) || !status) return null;
      return {
        id,
        date,
        status,
        frame: textOf(s.frame),
        topics: Array.isArray(s.topics) ? textsOf(s.topics) : undefined,
        attendance_count: numberOf(s.attendance_count),
        speaker_count: numberOf(s.speaker_count),
        duration_minutes: numberOf(s.duration_minutes),
      };
    }),
    open_questions: each(record.open_questions, (q) => {
      const text = textOf(q.text);
      return text ? { text, raised_by: textOf(q.raised_by), session: textOf(q.session) } : null;
    }),
    motifs: each(record.motifs, (m) => {
      const id = textOf(m.id);
      const label = textOf(m.label);
      return id && label ? { id, label, summary: textOf(m.summary), sessions: textsOf(m.sessions) } : null;
    }),
    concepts: concepts
      ? {
          promoted: each(concepts.promoted, (c) => {
            const slug = textOf(c.slug);
            return slug ? { slug, summary: textOf(c.summary), appears_in: textsOf(c.appears_in), first_speaker: textOf(c.first_speaker) } : null;
          }),
          provisional_count: numberOf(concepts.provisional_count),
        }
      : undefined,
    counts: counts
      ? { sessions: numberOf(counts.sessions), attendees: numberOf(counts.attendees), open_questions: numberOf(counts.open_questions) }
      : undefined,
  });
}

/** Exactly the fields the page uses, at every level, so the stored copy holds nothing else. */
export function reduceRecord(record: SessionsRecord): SessionsRecord {
  return checkRecord(record) ?? { sessions: [] };
}

/** One session as far as the page uses it; null when the answer isn't one. */
export function checkSession(value: unknown): SessionDetail | null {
  const s = fieldsOf(value);
  if (!s) return null;
  const extract = fieldsOf(s.extract);
  const names = Array.isArray(s.attendance_names) ? textsOf(s.attendance_names) : undefined;
  const speakers = fieldsOf(s.speaker_map);
  const deck = fieldsOf(s.deck);
  return defined<SessionDetail>({
    date: textOf(s.date),
    duration_minutes: numberOf(s.duration_minutes),
    frame: textOf(s.frame),
    topics: textsOf(s.topics),
    extract: extract
      ? {
          decisions: each(extract.decisions, (d) => {
            const what = textOf(d.what);
            return what ? { what, by: textOf(d.by) } : null;
          }),
          quotes: each(extract.quotes, (q) => {
            const text = textOf(q.text);
            return text ? { text, speaker: textOf(q.speaker), timestamp: textOf(q.timestamp) } : null;
          }),
          concepts: each(extract.concepts, (c) => {
            const name = textOf(c.name);
            return name ? { name, summary: textOf(c.summary), first_speaker: textOf(c.first_speaker) } : null;
          }),
          questions: each(extract.questions, (q) => {
            const text = textOf(q.text);
            return text ? { text, raised_by: textOf(q.raised_by) } : null;
          }),
        }
      : undefined,
    attendance_names: names,
    speaker_map: speakers ? Object.fromEntries(Object.entries(speakers).filter((e): e is [string, string] => typeof e[1] === 'string')) : undefined,
    deck: deck && textOf(deck.html) ? { html: textOf(deck.html) } : undefined,
  });
}

/** What a member reads when the sessions service answered with something that isn't its record. */
export const UNREADABLE_RECORD = "The sessions service sent an answer this app can't read.";

/**
 * A failed read of the sessions service: `unreadable` when it answered, but
 * not with what it should; `status` when it answered with an error status.
 */
export class RecordError extends Error {
  /**
   * `cause`: what the service did, when it answered with something other
   * than its record and other than an error status ("The sessions service
   * sent more than this app reads"), to lead the panel's sentence.
   */
  constructor(
    readonly unreadable: boolean,
    message: string,
    readonly status: number | null = null,
    readonly cause: string | null = null,
  ) {
    super(message);
  }
}

export const serviceBase = () => instance.ostravineBase;

/** A sessions service that takes the call and never answers is given up on after this. */
export const RECORD_WAIT_MS = 20_000;

/** The record, or a RecordError: the service's body is checked before any of it is used. */
export async function fetchRecord(): Promise<SessionsRecord> {
  const answer = await callService<unknown>(serviceUrl(serviceBase(), '/api/sarnIC'), (s) => `the record answered ${s}`, {
    service: 'the sessions service',
    timeoutMs: RECORD_WAIT_MS,
  }).catch(readFailure);
  const record = checkRecord(answer);
  if (!record) throw new RecordError(true, UNREADABLE_RECORD);
  return record;
}

export async function fetchSession(id: string): Promise<SessionDetail> {
  const answer = await callService<unknown>(serviceUrl(serviceBase(), `/api/sarnIC/${encodeURIComponent(id)}`), (s) => `the session answered ${s}`, {
    service: 'the sessions service',
    timeoutMs: RECORD_WAIT_MS,
  }).catch(readFailure);
  const session = checkSession(answer);
  if (!session) throw new RecordError(true, UNREADABLE_RECORD);
  return session;
}

// A 2xx answer the services layer found unreadable is told apart from no answer at all.
function readFailure(e: unknown): never {
  const message = e instanceof Error ? e.message : String(e);
  const caused = (cause: string) => new RecordError(false, message, null, cause);
  if (e instanceof TooBigError) throw caused('The sessions service sent more than this app reads');
  if (e instanceof BrokeOffError) throw caused('The sessions service broke off its answer');
  if (e instanceof ServiceError && e.status === 429) throw caused('The sessions service asks this app to slow down');
  if (e instanceof RedirectError) throw caused('The sessions service sent this app somewhere else instead of answering');
  const status = (e as { status?: unknown })?.status;
  const unreadable = typeof status === 'number' && status >= 200 && status < 300;
  const refused = typeof status === 'number' && status >= 400 ? status : null;
  throw new RecordError(unreadable, message, refused);
}

export function storedRecord(): SessionsRecord | null {
  return checkRecord(readJson(RECORD_KEY));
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
