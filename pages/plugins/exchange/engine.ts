// The exchange engine as the pages see it: its status record, its user
// record and orders, and the one way to call its API through the back end.
import { invokeBackend } from '../../src/plugin-api';

export const KSM = 434;
export const QUSD = 434001;

export interface ExchangeStatus {
  enabled: boolean;
  phase: 'off' | 'fetching' | 'starting' | 'ready' | 'error' | string;
  version: string | null;
  network: string;
  fetchedBytes: number | null;
  fetchTotal: number | null;
  error: string | null;
}

export interface UnitInfo {
  conventional?: { unit?: string; conversionFactor?: number };
}

export interface Wallet {
  address: string;
  synced: boolean;
  /** null: the engine didn't say. */
  balance: { available: number | null; locked: number | null; contractlocked: number | null };
  approved?: Record<string, number>;
}

export interface Asset {
  wallet?: Wallet | null;
  token?: boolean;
  unitInfo?: UnitInfo;
}

export interface Match {
  status: number;
  isCancel: boolean;
}

export interface Order {
  id: string;
  sell: boolean;
  qty: number;
  rate: number;
  status: number;
  cancelling?: boolean;
  submitTime: number;
  matches?: Match[] | null;
}

export interface Market {
  name: string;
  baseid: number;
  quoteid: number;
  lotsize: number;
  ratestep: number;
  orders?: Order[] | null;
}

export interface Exchange {
  host: string;
  auth?: { effectiveTier?: number };
  markets?: Record<string, Market>;
}

export interface User {
  assets?: Record<string, Asset>;
  exchanges?: Record<string, Exchange>;
}

export interface BookEntry {
  rate: number;
  qty: number;
  token?: string;
}

export interface Book {
  sells: BookEntry[] | null;
  buys: BookEntry[] | null;
}

/** What a member reads when the engine answered with something this screen can't read. */
export const UNREADABLE_ENGINE = "The exchange engine sent an answer this screen can't read. Try again in a moment.";

export class UnreadableAnswer extends Error {
  constructor() {
    super(UNREADABLE_ENGINE);
    this.name = 'UnreadableAnswer';
  }
}

/** One call of the engine's API: GET without a body, else POST; an answer with `ok` false fails with its `msg`. */
export async function engineCall<T = Record<string, unknown>>(path: string, body?: unknown): Promise<T> {
  const answer = await invokeBackend<unknown>('exchange_api', {
    method: body === undefined ? 'GET' : 'POST',
    path,
    body: body === undefined ? null : body,
  });
  if (answer && typeof answer === 'object' && (answer as { ok?: unknown }).ok === false) {
    const msg = (answer as { msg?: unknown }).msg;
    // The back end hands on a body it couldn't read as the message: a page or cut JSON is no refusal.
    if (typeof msg === 'string' && /^\s*[<{[]/.test(msg)) throw new UnreadableAnswer();
    throw new Error(typeof msg === 'string' && msg ? msg : 'the exchange said no');
  }
  return answer as T;
}

export const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
