// Tamsels at the door: the member's own, the candidates that may be them, a
// claim approved with the passkey in the browser, and withdrawing a claim.
import { activeEdition } from '../edition/collectives';
import { openExternal } from '../identity/openExternal';
import { doorCall, lifetime, POLL_MS } from '../identity/signIn';
import { BrokeOffError, TooBigError } from '../services/bounded';
import { UnreachableError } from '../services/failure';
import { ServiceError, unreadableText } from '../services/service';
import { fieldsOf, listOf, numberOf, textOf, textsOf, type Fields } from '../services/shape';
import { dayFullMonth, shortAccount } from './format';

export interface TamselClaim {
  id: string;
  status: string;
  /** Unix seconds, or null when the door left it out (shown as "unknown"). */
  opensUntil: number | null;
  account: string;
  objections: { reason: string; resolved: boolean }[];
  slugs: string[];
}

export interface TamselRecord {
  /** `kind` and `mark` are empty when the door left them out. */
  tamsel?: { name: string; kind: string; mark: string; claim?: TamselClaim };
  candidates: { slug: string; name: string; mark: string; taken: boolean; sessions: number }[];
  ownAccount: boolean;
  forest: string;
}

const DOOR = 'your door';
const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);
const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * A door call whose failure is a sentence of its cause, in the words the rest
 * of the profile uses for the same failure, so one failure reads one way.
 */
async function call(name: string, body: unknown) {
  try {
    return await doorCall(name, body);
  } catch (e) {
    // The profile calls the sign-in service "your door", as the rest of the section does.
    if (e instanceof ServiceError && e.details) throw new ServiceError(unreadableText(DOOR), e.status, {}, e.details);
    if (e instanceof ServiceError) throw e;
    if (e instanceof TooBigError) throw new TooBigError(DOOR, e.limit);
    if (e instanceof BrokeOffError) throw new BrokeOffError(DOOR, e.details);
    throw new UnreachableError(DOOR);
  }
}

function claimOf(v: unknown): TamselClaim | undefined {
  const c = fieldsOf(v);
  const status = textOf(c?.status);
  if (!c || !status) return undefined;
  return {
    id: textOf(c.id) ?? '',
    status,
    opensUntil: numberOf(c.opensUntil) ?? null,
    account: textOf(c.account) ?? '',
    objections: listOf(c.objections)
      .map(fieldsOf)
      .filter((o): o is Fields => !!o)
      .map((o) => ({ reason: textOf(o.reason) ?? '', resolved: o.resolved === true })),
    slugs: textsOf(c.slugs),
  };
}

/** The record as the section reads it: every field of the expected type, or left out. */
export function tamselRecordOf(answer: Fields): TamselRecord {
  const own = fieldsOf(answer.tamsel);
  const candidates = listOf(answer.candidates)
    .map(fieldsOf)
    .filter((c): c is Fields => !!c && !!textOf(c.slug))
    .map((c) => ({
      slug: c.slug as string,
      name: textOf(c.name) ?? (c.slug as string),
      mark: textOf(c.mark) ?? '',
      taken: c.taken === true,
      sessions: numberOf(c.sessions) ?? 0,
    }));
  return {
    ...(own ? { tamsel: { name: textOf(own.name) ?? 'Your Tamsel', kind: textOf(own.kind) ?? '', mark: textOf(own.mark) ?? '', claim: claimOf(own.claim) } } : {}),
    candidates,
    ownAccount: answer.ownAccount === true,
    forest: textOf(answer.forest) ?? '',
  };
}

export async function readTamsel(session: string): Promise<TamselRecord> {
  const answer = await call('tamsel', { session });
  // Only a 200 counts, even when another status comes with a readable body.
  if (answer.httpStatus !== 200) throw new Error(text(answer.error) ?? `The door answered ${answer.httpStatus}`);
  return tamselRecordOf(answer);
}

/** A mark's alt text: "{name}: {kind} mark", without a kind the door didn't give. */
export const markAlt = (name: string, kind: string) => `${name}: ${kind ? `${kind} ` : ''}mark`;

export async function claimTamsels(session: string, slugs: string[]): Promise<void> {
  if (!activeEdition.signIn.claim) throw new Error('Tamsels are not available here yet.');
  const started = await call('tamsel-claim-start', { session, slugs });
  const code = text(started.code);
  if (!code) throw new Error(text(started.error) ?? 'Could not start the claim.');
  await openExternal(activeEdition.signIn.claim + encodeURIComponent(code));
  const deadline = Date.now() + lifetime(started.expiresIn) * 1000;
  while (Date.now() < deadline) {
    await wait(POLL_MS);
    let answer: Record<string, unknown> = {};
    try {
      answer = await doorCall('tamsel-claim-poll', { code, secret: started.secret });
    } catch {
      continue;
    }
    if (answer.status === 'approved') return;
    if (answer.status === 'expired') break;
  }
  throw new Error('The approval timed out. Try again.');
}

export async function withdrawTamselClaim(session: string, claimId: string): Promise<void> {
  const answer = await call('tamsel-withdraw', { session, claimId });
  if (answer.ok !== true) throw new Error(text(answer.error) ?? 'Could not withdraw the claim.');
}

/** A mark is only ever shown as an image from a data address, never put into the page. */
export const markSrc = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;

const IN_FORCE = ['open', 'ready', 'disputed', 'settled'];

export type ClaimView =
  | { kind: 'in-force'; status: string; line: string; withdrawable: boolean; joins: string | null }
  | { kind: 'candidates'; notice: string | null };

/** What the section says about the member's own claim. */
export function claimView(record: TamselRecord): ClaimView {
  const claim = record.tamsel?.claim;
  if (claim && IN_FORCE.includes(claim.status)) {
    const account = shortAccount(claim.account || 'unknown');
    const date = dayFullMonth(claim.opensUntil);
    const slugs = Array.isArray(claim.slugs) ? claim.slugs : [];
    const joins = slugs.length > 1 ? `Joins ${slugs.length} Tamsels that were one person: ${slugs.join(', ')}.` : null;
    if (claim.status === 'settled') {
      return { kind: 'in-force', status: 'anchored', line: `Your mark carries your own account, ${account}. It is fixed now.`, withdrawable: false, joins };
    }
    if (claim.status === 'disputed') {
      const open = (Array.isArray(claim.objections) ? claim.objections : []).find((o) => o && !o.resolved);
      const reason = open ? `: "${open.reason}"` : '';
      return {
        kind: 'in-force',
        status: 'paused',
        line: `Someone said this isn't you${reason}. A steward will look. Your mark stays hollow until then.`,
        withdrawable: true,
        joins,
      };
    }
    return {
      kind: 'in-force',
      status: `open until ${date}`,
      line: `Claimed with your own account, ${account}. Anyone can object until ${date}. If nobody does, your mark turns solid.`,
      withdrawable: true,
      joins,
    };
  }
  const notice =
    claim?.status === 'rejected'
      ? 'Your last claim was turned down after an objection. You can claim again.'
      : claim?.status === 'withdrawn'
        ? 'You withdrew your last claim. You can claim again.'
        : null;
  return { kind: 'candidates', notice };
}
