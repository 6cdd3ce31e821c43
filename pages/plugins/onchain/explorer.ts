// The edition's explorer service: the group as it reads the chains.
import { isUnreachable, parseOutsideJson, reportSessionRejected, unreachableText } from '../../src/plugin-api';

export const REPORT_WAIT_MS = 60_000;

type Block = { number?: number | string } | undefined;
type Part<T> = T & { block?: Block; error?: string };

export interface ExplorerReport {
  group?: Part<{
    community?: number;
    members?: { count?: number };
    state?: string;
    governedBy?: { kind?: string; address?: string; isOperator?: boolean; community?: number };
    lineage?: { name?: string; item?: number | string; community?: number }[];
    openProposals?: number;
    decisionMethod?: string;
  }>;
  assetHub?: Part<{
    accounts?: { label?: string; what?: string; address?: string; qUSD?: string | number }[];
    contracts?: { label?: string; what?: string; address?: string; deployed?: boolean }[];
  }>;
  tamsels?: Part<object> | null;
  recorded?: { registered?: string; line?: string };
  proofs?: { label?: string; note?: string; check?: { ok?: boolean; detail?: string; link?: string } }[];
  readAt?: string;
}

export class ExplorerError extends Error {}

const base = (b: string) => b.replace(/\/+$/, '');

/** The report, or an ExplorerError whose message says why not, in the screen's words. */
export async function readReport(explorerBase: string): Promise<ExplorerReport> {
  let response: Response;
  try {
    response = await fetch(`${base(explorerBase)}/api/explorer`, { headers: { Accept: 'application/json' }, signal: AbortSignal.timeout(REPORT_WAIT_MS) });
  } catch (e) {
    const timedOut = e instanceof DOMException && e.name === 'TimeoutError';
    // The engine's own words for a refused connection ("Load failed") mean nothing to a member.
    throw new ExplorerError(timedOut ? 'no answer in a minute' : isUnreachable(e) ? 'nothing answered there' : e instanceof Error ? e.message : String(e));
  }
  if (!response.ok) throw new ExplorerError(`it answered ${response.status}`);
  try {
    // Amounts may be larger than a JSON number can hold exactly.
    return parseOutsideJson(await response.text()) as ExplorerReport;
  } catch (e) {
    throw new ExplorerError(e instanceof Error ? e.message : String(e));
  }
}

export interface Member {
  name?: string;
  address?: string;
  memberships?: (string | number)[];
  you?: boolean;
}

export interface MembersAnswer {
  members: Member[];
  line?: string;
}

export async function readMembers(explorerBase: string, session: string): Promise<MembersAnswer> {
  let response: Response;
  try {
    response = await fetch(`${base(explorerBase)}/api/explorer/members`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify({ session }),
      signal: AbortSignal.timeout(REPORT_WAIT_MS),
    });
  } catch {
    throw new Error(unreachableText('the explorer'));
  }
  let body: Record<string, unknown> = {};
  try {
    body = parseOutsideJson(await response.text()) as Record<string, unknown>;
  } catch {
    body = {};
  }
  if (response.status === 401) reportSessionRejected(session);
  if (!response.ok) throw new Error(typeof body.error === 'string' && body.error ? body.error : `The explorer answered ${response.status}.`);
  return { members: Array.isArray(body.members) ? (body.members as Member[]) : [], line: typeof body.line === 'string' ? body.line : undefined };
}

// Members are read once per session: the answer is kept for the session (and
// explorer) it was read with, so coming back to the tab shows it again at once.
const membersRead = new Map<string, Promise<MembersAnswer>>();

export function membersOnce(explorerBase: string, session: string, read = readMembers): Promise<MembersAnswer> {
  const key = `${explorerBase}\n${session}`;
  let answer = membersRead.get(key);
  if (!answer) {
    answer = read(explorerBase, session);
    membersRead.set(key, answer);
    // A failed read may be tried again.
    answer.catch(() => membersRead.delete(key));
  }
  return answer;
}

/** A part's detail line: when it was read, or why not. */
export function partDetail(what: string, part: { block?: Block; error?: string } | undefined | null): string {
  if (part?.error) return `${what}. ${part.error.replace(/^Could not read [^:]*: /, "Couldn't read it: ")}`;
  if (part?.block?.number !== undefined) return `${what}. Read at block ${part.block.number}.`;
  return what;
}
