// Sharing a note with the edition: the record is signed as a check-in, then
// posted to the share service; withdrawing is signed and posted the same way.
import { canonicalHash } from '../checkin/canonical';
import { checkIn } from '../checkin/checkins';
import { liveGrantId } from '../checkin/store';
import { activeEdition, instance } from '../edition/collectives';
import { base64Url } from '../identity/base64url';
import { callService, causeSentence, ServiceError, serviceUrl } from '../services/service';
import type { Note } from './store';

export type ShareResult = { status: 'shared'; id: string } | { status: 'needs-approval' } | { status: 'failed'; error: string };
export type WithdrawResult = { status: 'withdrawn'; id: string } | { status: 'needs-approval' } | { status: 'failed'; error: string };

export type SharedNoteRecord = {
  v: 1;
  collective: string;
  salt: string;
  type: string;
  text: string;
  intent: string;
  tags: string[];
  people: string[];
};

export const NOT_SENT = 'That did not go through.';

/** "[[Ada]]" is written as "Ada" in what leaves the computer. */
const bareName = (name: string) => name.replace(/^\[\[/, '').replace(/\]\]$/, '');

export async function shareRecord(note: Note): Promise<{ record: SharedNoteRecord; id: string }> {
  const record: SharedNoteRecord = {
    v: 1,
    collective: instance.slug,
    salt: base64Url(crypto.getRandomValues(new Uint8Array(12))),
    type: note.type,
    text: note.body,
    intent: note.intent,
    tags: note.tags,
    people: note.people.map(bareName),
  };
  return { record, id: await canonicalHash(record, 22) };
}

/** Posts to the share service; the answer must be 2xx with `ok` true. */
async function post(path: string, body: unknown): Promise<{ ok: true; id?: string } | { ok: false; error: string }> {
  const base = activeEdition.share!.base;
  const sentence = (status: number) => `${instance.name}'s server answered ${status}.`;
  try {
    const answer = await callService<{ ok?: unknown; id?: unknown; error?: unknown }>(serviceUrl(base, path), sentence, {
      body,
      service: `${instance.name}'s server`,
    });
    if (answer.ok === true) return { ok: true, id: typeof answer.id === 'string' && answer.id ? answer.id : undefined };
    return { ok: false, error: typeof answer.error === 'string' && answer.error ? answer.error : sentence(200) };
  } catch (e) {
    // A refusal carries the service's words, no answer at all says so plainly.
    return { ok: false, error: causeSentence(e, `${instance.name}'s server`) ?? (e instanceof ServiceError ? e.message : NOT_SENT) };
  }
}

export async function shareNote(note: Note): Promise<ShareResult> {
  if (!activeEdition.share) return { status: 'failed', error: 'This app keeps notes on the device only.' };
  const { record, id } = await shareRecord(note);
  const signed = await checkIn('share', `share:${id}`);
  if (signed.status === 'needs-approval') return { status: 'needs-approval' };
  if (signed.status === 'unsupported') return { status: 'failed', error: `${instance.name}'s sign-in cannot sign notes yet.` };
  if (signed.status === 'failed') return { status: 'failed', error: signed.error ?? NOT_SENT };
  const answer = await post('/api/notes/share', { note: record, grantId: liveGrantId() });
  return answer.ok ? { status: 'shared', id: answer.id ?? id } : { status: 'failed', error: answer.error };
}

export async function withdrawNote(id: string): Promise<WithdrawResult> {
  if (!activeEdition.share) return { status: 'failed', error: 'Nothing was shared from this app.' };
  const signed = await checkIn('share', `share:${id}:withdraw`);
  if (signed.status === 'needs-approval') return { status: 'needs-approval' };
  if (signed.status === 'unsupported') return { status: 'failed', error: `${instance.name}'s sign-in cannot sign this yet.` };
  if (signed.status === 'failed') return { status: 'failed', error: signed.error ?? NOT_SENT };
  const answer = await post('/api/notes/withdraw', { id, grantId: liveGrantId() });
  return answer.ok ? { status: 'withdrawn', id } : { status: 'failed', error: answer.error };
}
