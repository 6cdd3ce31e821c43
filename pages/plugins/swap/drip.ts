// Free test money from the maker's drip, for the test network only.
import { hosts, outsideAmount, parseOutsideJson } from '../../src/plugin-api';

export interface DripAnswer {
  ok: boolean;
  pas: string;
  qusd: string;
  pending: boolean;
  error?: string;
}

/** The drip may be slow, but not for ever. */
export const DRIP_WAIT_MS = 30_000;

export class NoAnswer extends Error {}

const amountText = (v: unknown) => {
  const n = outsideAmount(v);
  return n !== null ? n.toString() : typeof v === 'string' || typeof v === 'number' ? String(v) : '';
};

export async function askForTestMoney(address: string): Promise<DripAnswer> {
  let text: string;
  try {
    const response = await fetch(`${hosts.maker}/api/vantle/drip`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify({ address }),
      signal: AbortSignal.timeout(DRIP_WAIT_MS),
    });
    text = await response.text();
  } catch {
    throw new NoAnswer();
  }
  let body: Record<string, unknown> = {};
  try {
    const parsed = parseOutsideJson(text);
    if (parsed && typeof parsed === 'object') body = parsed as Record<string, unknown>;
  } catch {
    body = {};
  }
  return {
    ok: body.ok === true,
    pas: amountText(body.pas),
    qusd: amountText(body.qusd),
    pending: body.pending === true,
    error: typeof body.error === 'string' && body.error ? body.error : undefined,
  };
}
