// The edition's explorer service: the group as it reads the chains.
import {
  askService,
  BrokeOffError,
  fieldsOf,
  isUnreachable,
  listOf,
  parseOutsideJson,
  reportSessionRejected,
  RedirectError,
  slowDownText,
  textOf,
  TooBigError,
  unreachableText,
  UnreachableError,
  type Answered,
} from '../../src/plugin-api';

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

/** Why a read of the explorer failed: it couldn't be reached (or answered an error status), or what it sent can't be used. */
export type ExplorerFailure = 'unreached' | 'unreadable' | 'too-big' | 'broke-off' | 'elsewhere' | 'slow-down';

/**
 * A failed read of the explorer, in the screen's words. For "unreached" the
 * message is what goes in "didn't answer (…)"; `details` keeps the original
 * words (a parser's) for "Details".
 */
export class ExplorerError extends Error {
  constructor(
    message: string,
    readonly kind: ExplorerFailure = 'unreached',
    readonly details: string | null = null,
  ) {
    super(message);
    this.name = 'ExplorerError';
  }

  /** It answered, but not with anything this app can use. */
  get unreadable(): boolean {
    return this.kind !== 'unreached';
  }
}

const base = (b: string) => b.replace(/\/+$/, '');

/** What a member reads when the explorer answered with something this app can't read. */
export const UNREADABLE_ANSWER = "The explorer sent an answer this app can't read.";

const EXPLORER = 'the explorer';

/** The explorer's failure for what reading its answer threw. */
function failureOf(e: unknown): unknown {
  if (e instanceof UnreachableError) return new ExplorerError(e.late ? 'no answer in a minute' : 'nothing answered there');
  if (e instanceof TooBigError) return new ExplorerError(e.message, 'too-big');
  if (e instanceof BrokeOffError) return new ExplorerError(e.message, 'broke-off', e.details);
  if (e instanceof RedirectError) return new ExplorerError(e.message, 'elsewhere', e.details);
  // The engine's own words ("Load failed", "Fetch is aborted") mean nothing to a member.
  return new ExplorerError('nothing answered there', 'unreached', isUnreachable(e) ? null : String(e));
}

/**
 * One call to the explorer, body included (up to the ordinary limit), within
 * the time limit (a host that sends its headers and holds the rest back is
 * given up on too). Answers the status and the body read as JSON, or throws an
 * ExplorerError in plain words.
 */
async function askExplorer(url: string, init: RequestInit): Promise<{ status: number; ok: boolean; body: unknown }> {
  let answer: Answered;
  try {
    // Amounts may be larger than a JSON number can hold exactly.
    answer = await askService(url, init, { service: EXPLORER, timeoutMs: REPORT_WAIT_MS, parse: parseOutsideJson });
  } catch (e) {
    throw failureOf(e);
  }
  const body = answer.parsed.ok ? answer.parsed.answer : null;
  if (answer.status === 429) throw new ExplorerError(slowDownText(EXPLORER), 'slow-down');
  // An error page: only its status is read.
  if (!answer.ok) return { status: answer.status, ok: false, body };
  if (!answer.parsed.ok) throw new ExplorerError(UNREADABLE_ANSWER, 'unreadable', answer.parsed.details);
  return { status: answer.status, ok: true, body };
}

type Fields = Record<string, unknown>;
const bool = (v: unknown) => (typeof v === 'boolean' ? v : undefined);
const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && /^\d+$/.test(v) ? Number(v) : undefined);
const idOf = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v.trim() ? v : undefined);

function objects<T>(list: unknown, read: (f: Fields) => T | null): T[] {
  return listOf(list).flatMap((item) => {
    const f = fieldsOf(item);
    const value = f && read(f);
    return value ? [value] : [];
  });
}

/** A chain part's block and error, whatever else it holds. */
function partOf(f: Fields): { block?: Block; error?: string } {
  const block = fieldsOf(f.block);
  const number = block ? idOf(block.number) : undefined;
  return { block: block ? { number } : undefined, error: textOf(f.error) };
}

/**
 * The report as far as the screen uses it, each field of the type it is
 * shown as (absent when missing or odd); null when the answer is no report
 * (not an object, or neither chain part in it).
 */
export function checkReport(value: unknown): ExplorerReport | null {
  const r = fieldsOf(value);
  if (!r || (!('group' in r) && !('assetHub' in r))) return null;
  const g = fieldsOf(r.group);
  const a = fieldsOf(r.assetHub);
  const governed = g && fieldsOf(g.governedBy);
  const recorded = fieldsOf(r.recorded);
  const report: ExplorerReport = {
    group: g
      ? {
          ...partOf(g),
          community: count(g.community),
          members: { count: count(fieldsOf(g.members)?.count) },
          state: textOf(g.state),
          governedBy: governed
            ? { kind: textOf(governed.kind), address: textOf(governed.address), isOperator: bool(governed.isOperator), community: count(governed.community) }
            : undefined,
          lineage: objects(g.lineage, (l) => (textOf(l.name) ? { name: textOf(l.name), item: idOf(l.item), community: count(l.community) } : null)),
          openProposals: count(g.openProposals),
          decisionMethod: textOf(g.decisionMethod),
        }
      : undefined,
    assetHub: a
      ? {
          ...partOf(a),
          accounts: objects(a.accounts, (x) => ({ label: textOf(x.label), what: textOf(x.what), address: textOf(x.address), qUSD: idOf(x.qUSD) })),
          contracts: objects(a.contracts, (x) => ({ label: textOf(x.label), what: textOf(x.what), address: textOf(x.address), deployed: bool(x.deployed) })),
        }
      : undefined,
    // Shown only when present and not null.
    tamsels: r.tamsels === undefined || r.tamsels === null ? r.tamsels : partOf(fieldsOf(r.tamsels) ?? {}),
    recorded: recorded && textOf(recorded.registered) ? { registered: textOf(recorded.registered), line: textOf(recorded.line) } : undefined,
    proofs: objects(r.proofs, (p) => {
      const check = fieldsOf(p.check);
      return textOf(p.label)
        ? { label: textOf(p.label), note: textOf(p.note), check: check ? { ok: bool(check.ok), detail: textOf(check.detail), link: textOf(check.link) } : undefined }
        : null;
    }),
    readAt: textOf(r.readAt),
  };
  return report;
}

/** The report, or an ExplorerError whose message says why not, in the screen's words. */
export async function readReport(explorerBase: string): Promise<ExplorerReport> {
  const answer = await askExplorer(`${base(explorerBase)}/api/explorer`, { headers: { Accept: 'application/json' } });
  if (!answer.ok) throw new ExplorerError(`it answered ${answer.status}`);
  const report = checkReport(answer.body);
  if (!report) throw new ExplorerError(UNREADABLE_ANSWER, 'unreadable', 'the answer holds no report of the group or its accounts');
  return report;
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

/** The members answer as the screen uses it; null when it isn't one. */
export function checkMembers(value: unknown): MembersAnswer | null {
  const body = fieldsOf(value);
  if (!body || !Array.isArray(body.members)) return null;
  return {
    members: objects(body.members, (m) => ({
      name: textOf(m.name),
      address: textOf(m.address),
      memberships: listOf(m.memberships).flatMap((x) => {
        const id = idOf(x);
        return id === undefined ? [] : [id];
      }),
      you: m.you === true,
    })),
    line: textOf(body.line),
  };
}

export async function readMembers(explorerBase: string, session: string): Promise<MembersAnswer> {
  let answer;
  try {
    answer = await askExplorer(`${base(explorerBase)}/api/explorer/members`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify({ session }),
    });
  } catch (e) {
    if (e instanceof ExplorerError && !e.unreadable)
      throw new ExplorerError(e.message === 'no answer in a minute' ? "The explorer didn't answer in a minute. Try again." : unreachableText(EXPLORER));
    throw e;
  }
  if (answer.status === 401) reportSessionRejected(session);
  if (!answer.ok) {
    const error = textOf(fieldsOf(answer.body)?.error);
    throw new Error(error ?? `The explorer answered ${answer.status}.`);
  }
  const members = checkMembers(answer.body);
  if (!members) throw new ExplorerError(UNREADABLE_ANSWER, 'unreadable', 'the answer holds no list of members');
  return members;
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

/** A value the explorer left out, as the screen shows it. */
export const shown = (value: string | number | undefined) => (value === undefined ? 'unknown' : String(value));

/** A part's detail line: when it was read, or why not. */
export function partDetail(what: string, part: { block?: Block; error?: string } | undefined | null): string {
  if (part?.error) return `${what}. ${part.error.replace(/^Could not read [^:]*: /, "Couldn't read it: ")}`;
  if (part?.block?.number !== undefined) return `${what}. Read at block ${part.block.number}.`;
  return what;
}
