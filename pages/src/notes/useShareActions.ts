import { useCallback, useState } from 'react';
import { turnOnCheckIns } from '../checkin/checkins';
import { activeEdition } from '../edition/collectives';
import type { Identity } from '../identity/identity';
import { NOT_SENT, shareNote, withdrawNote, type ShareResult, type WithdrawResult } from './share';
import type { Note } from './store';

export interface NoteMessage {
  text: string;
  tone: 'ok' | 'danger' | 'muted';
}

type Outcome = ShareResult | WithdrawResult;

const APPROVE = 'Sharing is signed with your check-in key. Approve it in your browser.';

/**
 * Sharing, withdrawing and deleting notes, each with its message under the
 * note. A first "needs approval" with a session turns check-ins on and tries once more.
 */
export function useShareActions(identity: Identity, change: (edit: (list: Note[]) => Note[]) => boolean) {
  const [messages, setMessages] = useState<Record<string, NoteMessage | undefined>>({});
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const shareName = activeEdition.share?.name ?? '';

  const say = useCallback((id: string, message?: NoteMessage) => setMessages((m) => ({ ...m, [id]: message })), []);

  /** Runs a signed step with the approval turn; answers the outcome, or null after it has said why not. */
  const signed = useCallback(
    async <T extends Outcome>(noteId: string, step: () => Promise<T>): Promise<T | null> => {
      setBusy((b) => ({ ...b, [noteId]: true }));
      say(noteId);
      try {
        let outcome = await step();
        if (outcome.status === 'needs-approval' && identity.session) {
          say(noteId, { text: APPROVE, tone: 'muted' });
          await turnOnCheckIns(identity.session);
          outcome = await step();
        }
        if (outcome.status === 'needs-approval') {
          const text = identity.signedIn ? 'Check-ins are still off on this computer.' : 'Sign in first. Sharing is signed with your passkey.';
          say(noteId, { text, tone: 'danger' });
          return null;
        }
        if (outcome.status === 'failed') {
          say(noteId, { text: outcome.error, tone: 'danger' });
          return null;
        }
        return outcome;
      } catch (e) {
        say(noteId, { text: (e instanceof Error && e.message) || NOT_SENT, tone: 'danger' });
        return null;
      } finally {
        setBusy((b) => ({ ...b, [noteId]: false }));
      }
    },
    [identity.session, identity.signedIn, say],
  );

  const toggleShare = useCallback(
    async (note: Note) => {
      if (note.shared) {
        const sharedId = note.shared.id;
        const outcome = await signed(note.id, () => withdrawNote(sharedId));
        if (outcome?.status !== 'withdrawn') return;
        change((list) => list.map((n) => (n.id === note.id ? { ...n, shared: undefined } : n)));
        say(note.id, { text: 'Withdrawn. It is no longer in the vault.', tone: 'ok' });
      } else {
        const outcome = await signed(note.id, () => shareNote(note));
        if (outcome?.status !== 'shared') return;
        change((list) => list.map((n) => (n.id === note.id ? { ...n, shared: { id: outcome.id, at: Date.now() } } : n)));
        say(note.id, { text: `Shared with ${shareName}. You can withdraw it at any time.`, tone: 'ok' });
      }
    },
    [change, say, shareName, signed],
  );

  /** A shared note is withdrawn first; it stays when that doesn't succeed. */
  const remove = useCallback(
    async (note: Note) => {
      if (note.shared) {
        const sharedId = note.shared.id;
        const outcome = await signed(note.id, () => withdrawNote(sharedId));
        if (outcome?.status !== 'withdrawn') return;
      }
      change((list) => list.filter((n) => n.id !== note.id));
      say(note.id);
    },
    [change, say, signed],
  );

  return { messages, busy, toggleShare, remove };
}
