// Free test money from the maker's drip, for the test network only.
import { askService, hosts, outsideAmount, parseOutsideJson, unreadableText, UnreachableError, type Answered } from '../../src/plugin-api';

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
  let answer: Answered;
  try {
    answer = await askService(
      `${hosts.maker}/api/vantle/drip`,
      { method: 'POST', headers: { 'Content-Type': 'application/json', Accept: 'application/json' }, body: JSON.stringify({ address }) },
      { service: 'the drip', timeoutMs: DRIP_WAIT_MS, parse: parseOutsideJson },
    );
  } catch (e) {
    if (e instanceof UnreachableError) throw new NoAnswer();
    // It answered, but too much, broken off or elsewhere: its own sentence.
    if (e instanceof Error && e.name !== 'AbortError') return { ok: false, pas: '', qusd: '', pending: false, error: e.message };
    throw new NoAnswer();
  }
  const body: Record<string, unknown> = (answer.parsed.ok && answer.parsed.answer) || {};
  // A success that can't be read is no success, and says so.
  const unreadable = answer.ok && !answer.parsed.ok ? unreadableText('the drip') : undefined;
  return {
    ok: body.ok === true,
    pas: amountText(body.pas),
    qusd: amountText(body.qusd),
    pending: body.pending === true,
    error: typeof body.error === 'string' && body.error ? body.error : unreadable,
  };
}
