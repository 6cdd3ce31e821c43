// Proposing a change of access from the grid: signed with a check-in, and
// check-ins turned on first when the member asks for it.
import type { AccessChange } from '../checkin/access';
import { proposeAccessChange } from '../checkin/access';
import { turnOnCheckIns } from '../checkin/checkins';
import { whoDecides } from './roles';

export type ProposalOutcome =
  | { kind: 'idle' }
  /** `approving` while the member's own passkey approval comes first. */
  | { kind: 'busy'; approving?: boolean }
  | { kind: 'done'; text: string }
  | { kind: 'failed'; error: string; needsCheckIns?: boolean };

export const HANDLE = /^[a-z0-9._-]{1,64}$/;

export async function propose(change: AccessChange, approvers: string, session: string | undefined, turnOnFirst: boolean): Promise<ProposalOutcome> {
  if (turnOnFirst && session) {
    try {
      await turnOnCheckIns(session);
    } catch (e) {
      return { kind: 'failed', error: (e instanceof Error && e.message) || 'The approval did not finish.' };
    }
  }
  const result = await proposeAccessChange(change);
  if (!result.ok) return { kind: 'failed', error: result.error, needsCheckIns: result.needsCheckIns };
  return {
    kind: 'done',
    text: result.already ? 'That change is already proposed.' : `Proposed: ${result.what}. ${whoDecides(approvers)} it.`,
  };
}
