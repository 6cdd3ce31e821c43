import { useCallback, useEffect, useState } from 'react';
import { openExternal } from '../identity/openExternal';
import { Button, FailureNotice, List, LoadingLine, Notice, Row, Sections, Status, useSlowNotice } from '../kit';
import { failureDetails } from '../services/service';
import { claimTamsels, claimView, markAlt, markSrc, readTamsel, withdrawTamselClaim, type TamselRecord } from './tamsels';

/** The member's Tamsel: the claim in force, or the candidates that may be them. */
export function TamselSection({ session }: { session: string }) {
  const [record, setRecord] = useState<TamselRecord | null>(null);
  const [readError, setReadError] = useState<{ text: string; details: string | null } | null>(null);
  const [attempt, setAttempt] = useState(0);
  const slow = useSlowNotice(!record && !readError, attempt);
  const [picked, setPicked] = useState<string[]>([]);
  const [busy, setBusy] = useState<'claim' | 'withdraw' | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const read = useCallback(async () => {
    try {
      const next = await readTamsel(session);
      setRecord(next);
      setReadError(null);
      // Keep what the member picked; with nothing picked, start from the first untaken candidate.
      setPicked((p) => (p.length ? p : next.candidates.filter((c) => !c.taken).slice(0, 1).map((c) => c.slug)));
    } catch (e) {
      setReadError({ text: (e instanceof Error && e.message) || 'Could not reach the door.', details: failureDetails(e) });
    }
  }, [session]);

  useEffect(() => {
    void read();
  }, [read, attempt]);
  const retry = () => {
    setReadError(null);
    setAttempt((n) => n + 1);
  };

  const act = async (what: 'claim' | 'withdraw', run: () => Promise<void>) => {
    setBusy(what);
    setFailure(null);
    try {
      await run();
    } catch (e) {
      setFailure((e instanceof Error && e.message) || 'That did not work.');
    } finally {
      setBusy(null);
    }
    await read();
  };

  const lede = 'Each person\'s Tamsel grows from the calls. Its mark is a picture of you that anyone can check.';
  if (!record) {
    return (
      <Sections label="Your Tamsel" lede={lede}>
        {readError ? (
          <>
            <FailureNotice text={readError.text} fallback="Could not reach the door." details={readError.details} />
            <div>
              <Button onClick={retry}>Try again</Button>
            </div>
          </>
        ) : (
          <LoadingLine text={slow ? 'Your door is slow to answer. Still trying…' : 'Looking for your Tamsel'} />
        )}
      </Sections>
    );
  }

  const view = claimView(record);
  const own = record.tamsel;
  const untaken = record.candidates.filter((c) => !c.taken);
  return (
    <Sections
      label="Your Tamsel"
      lede={lede}
      aside={record.forest ? <Button variant="quiet" onClick={() => void openExternal(record.forest)}>See the forest</Button> : undefined}
    >
      {readError && <FailureNotice text={readError.text} fallback="Could not reach the door." details={readError.details} />}
      {view.kind === 'in-force' && own ? (
        <div className="profile-tamsel">
          {own.mark && <img src={markSrc(own.mark)} width={96} height={96} alt={markAlt(own.name, own.kind)} />}
          <div>
            <strong>{own.name}</strong> <Status tone={view.status === 'anchored' ? 'ok' : view.status === 'paused' ? 'warn' : 'live'}>{view.status}</Status>
            <p>{view.line}</p>
            {view.joins && <p>{view.joins}</p>}
            {view.withdrawable && (
              <Button
                busy={busy === 'withdraw'}
                onClick={() =>
                  void act('withdraw', async () => {
                    await withdrawTamselClaim(session, own.claim!.id);
                    setPicked([]);
                  })
                }
              >
                Withdraw
              </Button>
            )}
          </div>
        </div>
      ) : (
        <>
          {view.kind === 'candidates' && view.notice && <Notice>{view.notice}</Notice>}
          {record.candidates.length === 0 ? (
            <p className="profile-small">No Tamsel matches your name yet. Join a call and one is written.</p>
          ) : (
            <List>
              {record.candidates.map((c) => (
                <Row
                  key={c.slug}
                  icon={
                    <input
                      type="checkbox"
                      aria-label={c.name}
                      checked={picked.includes(c.slug)}
                      disabled={c.taken || !record.ownAccount}
                      onChange={(e) => setPicked((p) => (e.target.checked ? [...p, c.slug] : p.filter((s) => s !== c.slug)))}
                    />
                  }
                  title={
                    <span className="profile-candidate">
                      {c.mark && <img src={markSrc(c.mark)} width={48} height={48} alt={markAlt(c.name, 'hollow')} />}
                      {c.name}
                    </span>
                  }
                  detail={c.taken ? 'claimed by someone else' : `${c.sessions} ${c.sessions === 1 ? 'call' : 'calls'} · not yet yours`}
                />
              ))}
            </List>
          )}
          {record.ownAccount && untaken.length > 0 && (
            <div className="profile-actions">
              <Button
                variant="primary"
                busy={busy === 'claim'}
                disabled={picked.length === 0}
                onClick={() => void act('claim', () => claimTamsels(session, picked))}
              >
                {busy === 'claim' ? 'Waiting for your passkey' : picked.length > 1 ? `Claim these ${picked.length} as me` : 'Claim as me'}
              </Button>
              <span className="profile-small">Pick every one that is you. One passkey tap, then a week for objections.</span>
            </div>
          )}
          {!record.ownAccount && (
            <p className="profile-small">
              A mark carries an account only you hold. You don't have one yet, so these stay hollow. Once you have your own passkey on the ledger, you can
              claim here.
            </p>
          )}
        </>
      )}
      {failure && <FailureNotice text={failure} fallback="That did not work." />}
    </Sections>
  );
}
