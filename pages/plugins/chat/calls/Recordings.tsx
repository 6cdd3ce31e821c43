// Chat settings, partner edition: the member's own call recordings, with a
// copy to take and their voice and words to withdraw.
import { useCallback, useEffect, useState } from 'react';
import { Button, LoadingLine, Notice, Sections, useConfirm } from '../../../src/plugin-api';
import { listRecordings, takeCopy, withdraw, type CallRecording } from './recordings';

type Outcome = { ok: boolean; text: string } | null;

export function Recordings({ session }: { session: string }) {
  const [list, setList] = useState<CallRecording[] | null>(null);
  const [loadError, setLoadError] = useState('');
  const [outcome, setOutcome] = useState<Outcome>(null);
  const [busy, setBusy] = useState('');
  const { askToConfirm, dialog } = useConfirm();

  const load = useCallback(async () => {
    setLoadError('');
    try {
      setList(await listRecordings(session));
    } catch (e) {
      setList(null);
      setLoadError((e as Error).message);
    }
  }, [session]);

  useEffect(() => {
    void load();
  }, [load]);

  const copy = async (call?: string) => {
    setBusy(call ?? 'all');
    setOutcome(await takeCopy(session, call));
    setBusy('');
  };

  const remove = async (call: string) => {
    const yes = await askToConfirm({
      title: 'Delete your voice and your words from this call?',
      text: 'This cannot be undone, so take a copy first if you want one.',
      confirmLabel: 'Delete them',
      cancelLabel: 'Keep them',
      tone: 'danger',
    });
    if (!yes) return;
    setBusy(`w:${call}`);
    const result = await withdraw(session, call);
    setOutcome(result);
    if (result.ok) await load();
    setBusy('');
  };

  const kept = (list ?? []).filter((r) => !r.withdrawn);
  return (
    <Sections label="call recordings" lede="The calls you agreed to record. Each voice is kept as its own file and transcribed.">
      {list === null && !loadError && <LoadingLine text="Loading…" />}
      {loadError && (
        <>
          <Notice tone="danger">{loadError}</Notice>
          <Button size="sm" onClick={() => void load()}>
            Try again
          </Button>
        </>
      )}
      {list && list.length === 0 && <p className="call-empty">No recordings of you yet.</p>}
      {list && list.length > 0 && (
        <ul className="call-recordings">
          {list.map((r) => (
            <li key={r.call}>
              <div>
                <strong>{r.name}</strong> <span>{r.date}</span>
                <span>
                  {' · '}
                  {r.withdrawn ? 'withdrawn' : `${r.lines} ${r.lines === 1 ? 'line' : 'lines'}`}
                  {r.people.length > 0 && `, with ${r.people.join(', ')}`}
                </span>
              </div>
              {!r.withdrawn && (
                <div className="call-buttons">
                  <Button size="sm" busy={busy === r.call} onClick={() => void copy(r.call)}>
                    Take a copy
                  </Button>
                  <Button size="sm" variant="danger" busy={busy === `w:${r.call}`} onClick={() => void remove(r.call)}>
                    Withdraw
                  </Button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      {kept.length > 1 && (
        <Button size="sm" busy={busy === 'all'} onClick={() => void copy()}>
          Take a copy of all of them
        </Button>
      )}
      {outcome && <Notice tone={outcome.ok ? 'ok' : 'danger'}>{outcome.text}</Notice>}
      {dialog}
    </Sections>
  );
}
