// The partner's payment service: JSON POSTs with the member's session, when
// one is stored and still valid, in the service's own header.
import { activeEdition, askService, BrokeOffError, instance, RedirectError, serviceUrl, storedSession, TooBigError, type Answered } from '../../src/plugin-api';

export interface VerificationNeed {
  url?: string;
  retryable?: boolean;
  missing?: string[];
}

/** The service wants the member checked before it goes on. */
export class VerificationNeeded extends Error {
  constructor(message: string, readonly need: VerificationNeed) {
    super(message);
  }
}

/** The service answered, and said no. */
export class PayRefused extends Error {}

/** What a member reads after "Tovrin Pay: " when the service answered with something this app can't read. */
export const UNREADABLE_PAY = "its answer couldn't be read. Try again in a moment.";

/** After "Tovrin Pay: ", for an answer that can't be used for other reasons. */
export const PAY_TOO_BIG = 'it sent more than this app reads. Try again in a moment.';
export const PAY_BROKE_OFF = 'it broke off its answer. Try again in a moment.';
export const PAY_ELSEWHERE = 'it sent this app somewhere else instead of answering. Try again in a moment.';
export const PAY_SLOW_DOWN = 'it asks this app to slow down. Try again in a moment.';

/** A service that takes the call and never answers is given up on after this. */
export const PAY_WAIT_MS = 30_000;

export function payBase(): string {
  const wallet = (activeEdition as { wallet?: { base?: unknown } }).wallet;
  return typeof wallet?.base === 'string' && wallet.base ? wallet.base : instance.ostravineBase;
}

export type PayPath = '/api/wallet/balance' | '/api/wallet/init' | '/api/wallet/transactions' | '/api/wallet/card';

export async function payCall<T>(path: PayPath, body: Record<string, unknown>, base = payBase(), session?: string | null): Promise<T> {
  const token = session === undefined ? await storedSession() : session;
  const headers: Record<string, string> = { 'Content-Type': 'application/json', Accept: 'application/json' };
  if (token) headers['x-tovrin-session'] = token;
  // The limit covers the body too: a host that sends its headers and holds the rest back is given up on.
  let answered: Answered;
  try {
    answered = await askService(
      serviceUrl(base, path),
      { method: 'POST', headers, body: JSON.stringify(body) },
      { service: 'Tovrin Pay', timeoutMs: PAY_WAIT_MS },
    );
  } catch (e) {
    if (e instanceof TooBigError) throw new PayRefused(PAY_TOO_BIG);
    if (e instanceof BrokeOffError) throw new PayRefused(PAY_BROKE_OFF);
    if (e instanceof RedirectError) throw new PayRefused(PAY_ELSEWHERE);
    throw e;
  }
  if (answered.status === 429) throw new PayRefused(PAY_SLOW_DOWN);
  // An empty, cut or HTML body is no answer of the service's.
  const answer = answered.parsed.ok ? answered.parsed.answer : null;
  const error = typeof answer?.error === 'string' && answer.error ? answer.error : null;
  const need = answer?.verification;
  if (need && typeof need === 'object') throw new VerificationNeeded(error ?? 'verification needed', need as VerificationNeed);
  if (!answered.ok || error) throw new PayRefused(error ?? `wallet ${answered.status}`);
  // A success that isn't the service's JSON is no success.
  if (!answer) throw new PayRefused(UNREADABLE_PAY);
  return answer as T;
}

/** The member-facing text of a failure: the service's own words, or `fallback` when it couldn't be reached. */
export const failureText = (e: unknown, fallback: string) => (e instanceof PayRefused || e instanceof VerificationNeeded ? e.message : fallback);

/** The wallet entries of an answer; an answer without a list of them can't be read. */
export function entriesOf(answer: { accounts?: unknown }): Record<string, unknown>[] {
  if (!Array.isArray(answer.accounts)) throw new PayRefused(UNREADABLE_PAY);
  return answer.accounts.filter((e): e is Record<string, unknown> => !!e && typeof e === 'object' && !Array.isArray(e));
}
