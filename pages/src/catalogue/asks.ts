// The registry, the asks list and filing an ask, all on the collective's asks
// address. An ask is a signed act: the member's check-in key signs its id.
import { useEffect, useState } from 'react';
import { canonicalHash } from '../checkin/canonical';
import { checkIn } from '../checkin/checkins';
import { liveGrantId } from '../checkin/store';
import type { EditionConfig } from '../edition/editions';
import { serviceUrl } from '../services/service';
import type { AskRecord, AsksList, RegistryEntry } from './registryTypes';

export const TITLE_MAX = 80;
export const NEED_MIN = 10;
export const NEED_MAX = 2000;

const accept = { Accept: 'application/json' };

async function getJson(base: string, path: string): Promise<unknown> {
  const response = await fetch(serviceUrl(base, path), { headers: accept });
  if (!response.ok) throw new Error(String(response.status));
  return response.json();
}

const isEntry = (e: unknown): e is RegistryEntry =>
  !!e && typeof e === 'object' && typeof (e as RegistryEntry).id === 'string' && typeof (e as RegistryEntry).title === 'string';

/** Every plugin the shared registry knows; a failure of any kind reads as none. */
export async function readRegistry(base: string | undefined): Promise<RegistryEntry[]> {
  if (!base) return [];
  try {
    const answer = (await getJson(base, '/plugins.json')) as { plugins?: unknown };
    return Array.isArray(answer?.plugins) ? answer.plugins.filter(isEntry).map((e) => ({ ...e, tagline: e.tagline ?? '' })) : [];
  } catch {
    return [];
  }
}

/** The asks so far, or null when they can't be read. */
export async function readAsks(base: string | undefined): Promise<AsksList | null> {
  if (!base) return null;
  try {
    const answer = (await getJson(base, '/api/plugins/asks')) as Partial<AsksList>;
    if (!answer || typeof answer !== 'object') return null;
    return { approvers: answer.approvers ?? '', line: answer.line, asks: Array.isArray(answer.asks) ? answer.asks : [] };
  } catch {
    return null;
  }
}

export function useRegistry(base: string | undefined) {
  const [state, setState] = useState<{ entries: RegistryEntry[]; loading: boolean }>({ entries: [], loading: !!base });
  useEffect(() => {
    let gone = false;
    void readRegistry(base).then((entries) => !gone && setState({ entries, loading: false }));
    return () => {
      gone = true;
    };
  }, [base]);
  return state;
}

export function useAsks(base: string | undefined, refresh: unknown) {
  const [state, setState] = useState<{ list: AsksList | null; read: boolean }>({ list: null, read: false });
  useEffect(() => {
    let gone = false;
    void readAsks(base).then((list) => !gone && setState({ list, read: true }));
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
    const response = await fetch(serviceUrl(base, '/api/plugins/ask'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...accept },
      body: JSON.stringify({ ask: record, grantId: liveGrantId() }),
    });
    let answer: { ok?: unknown; already?: unknown; error?: unknown } = {};
    try {
      answer = (await response.json()) ?? {};
    } catch {
      answer = {};
    }
    if (!response.ok || answer.ok !== true) {
      const error = typeof answer.error === 'string' && answer.error ? answer.error : `${name}'s server answered ${response.status}.`;
      return { kind: 'failed', error };
    }
    return { kind: 'filed', already: answer.already === true };
  } catch {
    // The web view's own words for a lost connection mean nothing to a member.
    return { kind: 'failed', error: 'Could not file the ask.' };
  }
}
