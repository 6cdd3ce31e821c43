// The partner's payment service: JSON POSTs with the member's session, when
// one is stored and still valid, in the service's own header.
import { activeEdition, instance, serviceUrl, storedSession } from '../../src/plugin-api';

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

export function payBase(): string {
  const wallet = (activeEdition as { wallet?: { base?: unknown } }).wallet;
  return typeof wallet?.base === 'string' && wallet.base ? wallet.base : instance.ostravineBase;
}

export type PayPath = '/api/wallet/balance' | '/api/wallet/init' | '/api/wallet/transactions' | '/api/wallet/card';

export async function payCall<T>(path: PayPath, body: Record<string, unknown>, base = payBase(), session?: string | null): Promise<T> {
  const token = session === undefined ? await storedSession() : session;
  const headers: Record<string, string> = { 'Content-Type': 'application/json', Accept: 'application/json' };
  if (token) headers['x-tovrin-session'] = token;
  const response = await fetch(serviceUrl(base, path), { method: 'POST', headers, body: JSON.stringify(body) });
  let answer: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) answer = parsed as Record<string, unknown>;
  } catch {
    /* an empty or broken body counts as {} */
  }
  const error = typeof answer.error === 'string' && answer.error ? answer.error : null;
  const need = answer.verification;
  if (need && typeof need === 'object') throw new VerificationNeeded(error ?? 'verification needed', need as VerificationNeed);
  if (!response.ok || error) throw new PayRefused(error ?? `wallet ${response.status}`);
  return answer as T;
}

/** The member-facing text of a failure: the service's own words, or `fallback` when it couldn't be reached. */
export const failureText = (e: unknown, fallback: string) => (e instanceof PayRefused || e instanceof VerificationNeeded ? e.message : fallback);
