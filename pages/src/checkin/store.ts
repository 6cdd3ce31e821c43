// The check-in store: the approved grant, the log of recent check-ins and
// whether an approval is running. Readers subscribe and hear every change.
import { useSyncExternalStore } from 'react';
import { readJson, removeKey, writeJson } from '../edition/storage';
import { createListeners } from '../kit/listeners';

export interface ParticipationGrant {
  id: string;
  userId: string;
  collective: string;
  key: string;
  exp: number;
}

export interface CheckInEntry {
  kind: string;
  session: string;
  at: number;
  ok: boolean;
}

export interface CheckInState {
  grant: ParticipationGrant | null;
  log: CheckInEntry[];
  approving: boolean;
}

const GRANT_KEY = 'vantle.participation.grant.v1';
const LOG_KEY = 'vantle.participation.log.v1';
export const LOG_LIMIT = 20;
/** A grant this close to its end is no longer used: a check-in must not arrive after it. */
export const GRANT_MARGIN_S = 30;

const nowSeconds = () => Date.now() / 1000;

function isGrant(v: unknown): v is ParticipationGrant {
  if (!v || typeof v !== 'object') return false;
  const g = v as ParticipationGrant;
  return typeof g.id === 'string' && typeof g.exp === 'number' && typeof g.collective === 'string';
}

function isEntry(v: unknown): v is CheckInEntry {
  if (!v || typeof v !== 'object') return false;
  const e = v as CheckInEntry;
  return typeof e.kind === 'string' && typeof e.session === 'string' && typeof e.at === 'number';
}

function readGrant(): ParticipationGrant | null {
  const stored = readJson(GRANT_KEY);
  return isGrant(stored) && stored.exp > nowSeconds() ? stored : null;
}

function readLog(): CheckInEntry[] {
  const stored = readJson(LOG_KEY);
  return Array.isArray(stored) ? stored.filter(isEntry).slice(0, LOG_LIMIT) : [];
}

let state: CheckInState = { grant: readGrant(), log: readLog(), approving: false };
const listeners = createListeners();

function update(change: Partial<CheckInState>): void {
  state = { ...state, ...change };
  listeners.notify();
}

export function checkInState(): CheckInState {
  return state;
}

export const subscribeCheckIns = listeners.subscribe;

export function useCheckIns(): CheckInState {
  return useSyncExternalStore(subscribeCheckIns, checkInState, checkInState);
}

export function setGrant(grant: ParticipationGrant | null): void {
  if (grant) writeJson(GRANT_KEY, grant);
  else removeKey(GRANT_KEY);
  update({ grant });
}

export function setApproving(approving: boolean): void {
  update({ approving });
}

/** The grant while it has more than half a minute left, else null. */
export function liveGrant(now = nowSeconds()): ParticipationGrant | null {
  const { grant } = state;
  return grant && grant.exp - now > GRANT_MARGIN_S ? grant : null;
}

export function liveGrantId(): string | null {
  return liveGrant()?.id ?? null;
}

/** Newest first, one entry per session string, at most twenty. */
export function logCheckIn(entry: CheckInEntry): void {
  const log = [entry, ...state.log.filter((e) => e.session !== entry.session)].slice(0, LOG_LIMIT);
  writeJson(LOG_KEY, log);
  update({ log });
}
