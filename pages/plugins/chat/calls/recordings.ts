// The member's own call recordings, kept by the edition's recordings service:
// listing them, taking a copy, withdrawing their voice and words.
import { activeEdition, callService, openExternal, ServiceError, serviceUrl } from '../../../src/plugin-api';

export interface CallRecording {
  call: string;
  name: string;
  date: string;
  lines: number;
  people: string[];
  withdrawn: boolean;
}

const door = (status: number) => `The door said ${status}.`;
const failed = (e: unknown, fallback: string) => (e instanceof ServiceError ? e.message : fallback);
const url = (name: string) => serviceUrl(activeEdition.signIn.pair, name);

function entry(raw: unknown): CallRecording | null {
  const r = raw as Record<string, unknown> | null;
  if (!r || typeof r.call !== 'string' || !r.call) return null;
  return {
    call: r.call,
    name: typeof r.name === 'string' && r.name ? r.name : 'A call',
    date: typeof r.date === 'string' ? r.date : '',
    lines: typeof r.lines === 'number' && Number.isFinite(r.lines) ? r.lines : 0,
    people: Array.isArray(r.people) ? r.people.filter((p): p is string => typeof p === 'string') : [],
    withdrawn: r.withdrawn === true,
  };
}

export async function listRecordings(session: string): Promise<CallRecording[]> {
  try {
    const answer = await callService<{ calls?: unknown }>(url('calls'), door, { body: { session } });
    return (Array.isArray(answer.calls) ? answer.calls : []).map(entry).filter((e): e is CallRecording => !!e);
  } catch (e) {
    throw new Error(failed(e, 'Could not load your recordings.'));
  }
}

/** Asks for a copy of one call (or all of them) and opens the one-time link; answers the text to show. */
export async function takeCopy(session: string, call?: string): Promise<{ ok: boolean; text: string }> {
  try {
    const answer = await callService<{ url?: unknown }>(url('calls-export'), door, { body: call ? { session, call } : { session } });
    if (typeof answer.url !== 'string' || !/^https?:\/\//.test(answer.url)) return { ok: false, text: 'Could not make your copy.' };
    await openExternal(answer.url);
    return { ok: true, text: 'Your copy is downloading. The link works once, for ten minutes.' };
  } catch (e) {
    return { ok: false, text: failed(e, 'Could not make your copy.') };
  }
}

export async function withdraw(session: string, call: string): Promise<{ ok: boolean; text: string }> {
  try {
    const answer = await callService<{ withdrawn?: unknown }>(url('calls-withdraw'), door, { body: { session, call, confirm: true } });
    const n = Array.isArray(answer.withdrawn) ? answer.withdrawn.length : 0;
    const text =
      n === 0
        ? 'There was nothing of yours left to withdraw.'
        : n === 1
          ? 'Done. Your voice and words are gone from that call.'
          : `Done. Your voice and words are gone from ${n} calls.`;
    return { ok: true, text };
  } catch (e) {
    return { ok: false, text: failed(e, 'Could not withdraw.') };
  }
}
