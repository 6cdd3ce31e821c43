// The registry, the asks list and filing an ask, all on the collective's asks
// address. An ask is a signed act: the member's check-in key signs its id.
import { useCallback, useEffect, useState } from 'react';
import { canonicalHash } from '../checkin/canonical';
import { checkIn } from '../checkin/checkins';
import { liveGrantId } from '../checkin/store';
import type { EditionConfig } from '../edition/editions';
import { failureText } from '../services/failure';
import { callService, causeSentence, ServiceError, serviceUrl, unreadableAnswer } from '../services/service';
import { fieldsOf, listOf, textOf } from '../services/shape';
import type { Ask, AskRecord, AsksList, RegistryEntry } from './registryTypes';

export const TITLE_MAX = 80;
export const NEED_MIN = 10;
export const NEED_MAX = 2000;

const accept = { Accept: 'application/json' };
/** How long the registry, the asks and a filing are waited for before they fail in place. */
export const ASKS_WAIT_MS = 30_000;
const ASKS_SERVICE = "the collective's server";
const answered = (status: number) => `The server answered ${status}.`;

const getJson = (base: string, path: string) =>
  callService(serviceUrl(base, path), answered, { headers: accept, service: ASKS_SERVICE, timeoutMs: ASKS_WAIT_MS });

/** A registry entry with an id and a title, every other field of its type or left out. */
function entryOf(v: unknown): RegistryEntry | null {
  const e = fieldsOf(v);
  const id = textOf(e?.id);
  const title = textOf(e?.title);
  if (!e || !id || !title) return null;
  const editions = listOf(e.editions)
    .map((x) => textOf(fieldsOf(x)?.name))
    .filter((name): name is string => !!name)
    .map((name) => ({ name }));
  return {
    id,
    title,
    tagline: textOf(e.tagline) ?? '',
    ...(textOf(e.backend) ? { backend: e.backend as string } : {}),
    ...(e.lab === true ? { lab: true } : {}),
    ...(textOf(e.madeFor) ? { madeFor: e.madeFor as string } : {}),
    ...(editions.length ? { editions } : {}),
    ...(e.held === true ? { held: true } : {}),
  };
}

/** An ask with an id and a title; what the service left out reads as unknown. */
function askOf(v: unknown): Ask | null {
  const a = fieldsOf(v);
  const id = textOf(a?.id);
  const title = textOf(a?.title);
  if (!a || !id || !title) return null;
  return {
    id,
    title,
    need: textOf(a.need) ?? '',
    status: textOf(a.status) ?? 'unknown',
    by: textOf(a.by) ?? 'unknown',
    at: textOf(a.at) ?? '',
    ...(textOf(a.note) ? { note: a.note as string } : {}),
  };
}

const present = <T,>(v: T | null): v is T => v !== null;

/** The list an answer holds under `key`; an answer without one is none this app can read, never an empty list. */
function listIn(answer: Record<string, unknown>, key: string): unknown[] {
  const list = answer[key];
  if (!Array.isArray(list)) throw unreadableAnswer(200, ASKS_SERVICE, `no list of ${key} in the answer`);
  return list;
}

/** A read that failed: the sentence of its cause, or null for the section's own words. */
export type Unread = { unread: string | null };

/** Why a read failed, in words of its cause; an error answer by its status, never the server's own words. */
const unread = (e: unknown): Unread => ({
  unread: causeSentence(e, ASKS_SERVICE) ?? (e instanceof ServiceError && e.status ? answered(e.status) : null),
});

/** Every plugin the shared registry knows, or why it can't be read. */
export async function readRegistry(base: string | undefined): Promise<RegistryEntry[] | Unread> {
  if (!base) return [];
  try {
    const answer = await getJson(base, '/plugins.json');
    return listIn(answer, 'plugins').map(entryOf).filter(present);
  } catch (e) {
    return unread(e);
  }
}

/** The asks so far, or why they can't be read (null without a server to ask). */
export async function readAsks(base: string | undefined): Promise<AsksList | Unread | null> {
  if (!base) return null;
  try {
    const answer = await getJson(base, '/api/plugins/asks');
    return { approvers: textOf(answer.approvers) ?? '', ...(textOf(answer.line) ? { line: answer.line as string } : {}), asks: listIn(answer, 'asks').map(askOf).filter(present) };
  } catch (e) {
    return unread(e);
  }
}

export interface RegistryReading {
  entries: RegistryEntry[];
  loading: boolean;
  /** The registry couldn't be read (failed, or past its limit): the search says so and offers Try again. */
  failed: boolean;
  /** Why, when its cause has a sentence of its own. */
  failure: string | null;
  retry(): void;
}

export function useRegistry(base: string | undefined): RegistryReading {
  const [attempt, setAttempt] = useState(0);
  const [state, setState] = useState<{ entries: RegistryEntry[]; loading: boolean; failed: boolean; failure: string | null }>({
    entries: [],
    loading: !!base,
    failed: false,
    failure: null,
  });
  useEffect(() => {
    let gone = false;
    setState((s) => ({ ...s, loading: !!base, failed: false, failure: null }));
    void readRegistry(base).then(
      (read) =>
        !gone && setState(Array.isArray(read) ? { entries: read, loading: false, failed: false, failure: null } : { entries: [], loading: false, failed: true, failure: read.unread }),
    );
    return () => {
      gone = true;
    };
  }, [base, attempt]);
  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { ...state, retry };
}

export function useAsks(base: string | undefined, refresh: unknown) {
  const [state, setState] = useState<{ list: AsksList | null; read: boolean; failure: string | null }>({ list: null, read: false, failure: null });
  useEffect(() => {
    let gone = false;
    // A list read before stays in view while it is read again.
    setState((s) => (s.list ? s : { list: null, read: false, failure: null }));
    void readAsks(base).then(
      (read) =>
        !gone &&
        setState((s) => (read && 'unread' in read ? { list: s.list, read: true, failure: read.unread } : { list: read ?? s.list, read: true, failure: null })),
    );
    return () => {
      gone = true;
    };
  }, [base, refresh]);
  return state;
}

export function askRecord(edition: EditionConfig, plugin: string | null, title: string, need: string): AskRecord {
  return { v: 1, collective: edition.instance.slug, plugin, title: title.trim(), need: need.trim() };
}

export const askId = (record: AskRecord) => canonicalHash({ ...record }, 22);

/** Whether the form may be signed: title and need within their limits, trimmed. */
export function askReady(title: string, need: string): boolean {
  const t = title.trim().length;
  const n = need.trim().length;
  return t >= 1 && t <= TITLE_MAX && n >= NEED_MIN && n <= NEED_MAX;
}

export type FileResult =
  | { kind: 'filed'; already: boolean }
  | { kind: 'needs-check-ins'; error: string }
  | { kind: 'failed'; error: string };

/** Signs the ask with a check-in and files it with the collective's server. */
export async function fileAsk(edition: EditionConfig, record: AskRecord): Promise<FileResult> {
  const name = edition.instance.name;
  const base = edition.asks?.base;
  if (!base) return { kind: 'failed', error: `${name} has no address of its own for the full list yet.` };
  const id = await askId(record);
  const signed = await checkIn('ask', `ask:${id}`);
  if (signed.status === 'needs-approval') {
    return { kind: 'needs-check-ins', error: 'Asks are signed with your check-in key, and check-ins are off on this computer.' };
  }
  if (signed.status === 'unsupported') return { kind: 'failed', error: `${name}'s sign-in cannot sign asks yet.` };
  if (signed.status === 'failed') return { kind: 'failed', error: signed.error ?? 'Could not file the ask.' };
  try {
    const answer = await callService(serviceUrl(base, '/api/plugins/ask'), (status) => `${name}'s server answered ${status}.`, {
      headers: accept,
      body: { ask: record, grantId: liveGrantId() },
      service: `${name}'s server`,
      timeoutMs: ASKS_WAIT_MS,
    });
    if (answer.ok !== true) return { kind: 'failed', error: textOf(answer.error) ?? `${name}'s server answered 200.` };
    return { kind: 'filed', already: answer.already === true };
  } catch (e) {
    // The web view's own words for a lost connection mean nothing to a member.
    return { kind: 'failed', error: failureText(e, `${name}'s server`, 'Could not file the ask.') };
  }
}
