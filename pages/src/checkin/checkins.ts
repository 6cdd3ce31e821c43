// Check-ins: the member's signed acts. One passkey approval grants a key made
// on this computer; each check-in is a short signed text posted to the door.
import { activeEdition } from '../edition/collectives';
import { openExternal } from '../identity/openExternal';
import { doorCall, lifetime, POLL_MS } from '../identity/signIn';
import { fieldsOf, numberOf, textOf } from '../services/shape';
import { forgetCheckInKey, makeCheckInKey, signWithCheckInKey } from './key';
import { checkInState, liveGrant, logCheckIn, setApproving, setGrant, type ParticipationGrant } from './store';

export type CheckInStatus = 'recorded' | 'already' | 'needs-approval' | 'unsupported' | 'failed';

export interface CheckInResult {
  status: CheckInStatus;
  error?: string;
}

export const UNREACHABLE = 'Could not reach the door.';
export const APPROVAL_TIMED_OUT = 'The approval timed out. Try again.';

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

/** An approved grant with every field of its type; anything less is no grant (its fields would be "undefined"). */
function grantOf(v: unknown): ParticipationGrant | null {
  const g = fieldsOf(v);
  const [id, userId, collective, key] = [g?.id, g?.userId, g?.collective, g?.key].map(textOf);
  const exp = numberOf(g?.exp);
  return id && userId && collective && key && exp !== undefined ? { id, userId, collective, key, exp } : null;
}

// Bumped by turnOffCheckIns, so an approval still running can't store a grant after it.
let generation = 0;

export function checkInsSupported(): boolean {
  return !!activeEdition.signIn.grant;
}

/** `onApprovalOpened` hears when the door has answered and the approval page is opened. */
export async function turnOnCheckIns(session: string, { onApprovalOpened }: { onApprovalOpened?(): void } = {}): Promise<void> {
  if (!checkInsSupported() || checkInState().approving) return;
  const mine = ++generation;
  setApproving(true);
  try {
    setGrant(null);
    const pub = await makeCheckInKey();
    const started = await doorCall('grant-start', { session, key: pub });
    // Turned off while the door was asked: open no approval page for a grant nobody wants.
    if (mine !== generation) return;
    const code = text(started.code);
    if (!code) throw new Error(text(started.error) ?? 'Could not start the approval.');
    await openExternal(activeEdition.signIn.grant + encodeURIComponent(code));
    onApprovalOpened?.();
    const deadline = Date.now() + lifetime(started.expiresIn) * 1000;
    while (Date.now() < deadline && mine === generation) {
      await wait(POLL_MS);
      if (mine !== generation) break;
      let answer: Record<string, unknown> = {};
      try {
        answer = await doorCall('grant-poll', { code, secret: started.secret });
      } catch {
        continue;
      }
      const grant = grantOf(answer.grant);
      if (answer.status === 'approved' && grant) {
        if (mine !== generation) break;
        setGrant(grant);
        return;
      }
      if (answer.status === 'expired') break;
    }
    if (mine !== generation) return;
    throw new Error(APPROVAL_TIMED_OUT);
  } finally {
    if (mine === generation) setApproving(false);
  }
}

export async function turnOffCheckIns(session?: string | null): Promise<void> {
  generation += 1;
  const { grant } = checkInState();
  setGrant(null);
  setApproving(false);
  await forgetCheckInKey().catch(() => {});
  if (grant && session) await doorCall('grant-revoke', { session, grantId: grant.id }).catch(() => {});
}

/** The text a check-in signs: six lines, a seventh for a venue's code, no newline at the end. */
export function checkInText(grant: ParticipationGrant, kind: string, session: string, at: number, code?: string): string {
  const lines = ['tovrin/participate/v1', grant.collective, kind, session, String(at), grant.id];
  if (code) lines.push(`anchor:${code}`);
  return lines.join('\n');
}

export async function checkIn(kind: string, session: string, code?: string): Promise<CheckInResult> {
  if (!checkInsSupported()) return { status: 'unsupported' };
  const grant = liveGrant();
  if (!grant) {
    setGrant(null);
    return { status: 'needs-approval' };
  }
  const at = Math.floor(Date.now() / 1000);
  try {
    const sig = await signWithCheckInKey(checkInText(grant, kind, session, at, code));
    if (!sig) {
      setGrant(null);
      return { status: 'needs-approval' };
    }
    const answer = await doorCall('participate', { grantId: grant.id, kind, session, at, sig, ...(code ? { code } : {}) });
    if (answer.regrant === true) {
      setGrant(null);
      return { status: 'needs-approval' };
    }
    if (answer.ok === true) {
      logCheckIn({ kind, session, at, ok: true });
      return { status: answer.already === true ? 'already' : 'recorded' };
    }
    logCheckIn({ kind, session, at, ok: false });
    return { status: 'failed', error: text(answer.error) ?? `The door answered ${answer.httpStatus}` };
  } catch (e) {
    return { status: 'failed', error: (e instanceof Error && e.message) || UNREACHABLE };
  }
}
