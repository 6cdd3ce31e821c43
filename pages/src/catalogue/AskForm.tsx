import { ArrowLeft } from 'lucide-react';
import { useState } from 'react';
import { turnOnCheckIns } from '../checkin/checkins';
import type { EditionConfig } from '../edition/editions';
import { useIdentity } from '../identity/IdentityProvider';
import { Button, Card, FailureNotice, Field, inputClass, List, Notice, Row, Sections, useSlowNotice } from '../kit';
import type { VantlePlugin } from '../registry/types';
import { askReady, askRecord, fileAsk, NEED_MAX, TITLE_MAX, type FileResult } from './asks';
import type { AsksList, RegistryEntry } from './registryTypes';
import { lookAlikes, placeLine } from './search';

interface Props {
  edition: EditionConfig;
  /** The registry plugin asked for, or null for a new one. */
  entry: RegistryEntry | null;
  initialTitle: string;
  catalogue: VantlePlugin[];
  registry: RegistryEntry[];
  asks: AsksList | null;
  back(): void;
  filed(): void;
}

type Outcome = { kind: 'idle' } | { kind: 'busy'; approving?: boolean } | FileResult;

/** Asking for a plugin: what it should do, signed with the check-in key and filed. */
export function AskForm({ edition, entry, initialTitle, catalogue, registry, asks, back, filed }: Props) {
  const { identity } = useIdentity();
  const name = edition.instance.name;
  const [title, setTitle] = useState(entry ? entry.title : initialTitle.slice(0, TITLE_MAX));
  const [need, setNeed] = useState('');
  const [outcome, setOutcome] = useState<Outcome>({ kind: 'idle' });
  const done = outcome.kind === 'filed';
  const busy = outcome.kind === 'busy';
  // The member's own passkey approval takes its time; only the server's wait is called slow.
  const slow = useSlowNotice(outcome.kind === 'busy' && !outcome.approving, outcome);
  const signedIn = identity.signedIn && !!identity.session;
  const approvers = asks?.approvers;

  const submit = async (turnOnFirst: boolean) => {
    if (turnOnFirst) {
      setOutcome({ kind: 'busy', approving: true });
      try {
        await turnOnCheckIns(identity.session!);
      } catch (e) {
        setOutcome({ kind: 'failed', error: (e instanceof Error && e.message) || 'The approval did not finish.' });
        return;
      }
    }
    setOutcome({ kind: 'busy' });
    const result = await fileAsk(edition, askRecord(edition, entry?.id ?? null, title, need));
    setOutcome(result);
    if (result.kind === 'filed') filed();
  };

  const alikes = entry ? [] : lookAlikes(title, catalogue, registry, name);

  return (
    <Sections
      label={entry ? `Ask for ${entry.title}` : 'Ask for a new plugin'}
      aside={
        <Button variant="quiet" icon={ArrowLeft} onClick={back}>
          Back to plugins
        </Button>
      }
      lede={
        entry
          ? `${entry.title} is ${placeLine(entry).toLowerCase()}. Say what ${name} would use it for.`
          : 'Say what you need in plain words. If it is agreed, it is built, reviewed and comes in a later release of the app.'
      }
    >
      <div className="catalogue-form">
        {!entry && (
          <Field label="What would you call it?">
            <input className={inputClass} value={title} maxLength={TITLE_MAX} disabled={done} onChange={(e) => setTitle(e.target.value)} />
          </Field>
        )}
        {alikes.length > 0 && (
          <div>
            <p className="catalogue-small">These already exist. One of them may do it:</p>
            <List>
              {alikes.map((a) => (
                <Row key={a.id} title={a.title} detail={a.line} />
              ))}
            </List>
          </div>
        )}
        <Field label="What should it do, and for whom?">
          <textarea
            className={inputClass}
            rows={4}
            value={need}
            maxLength={NEED_MAX}
            disabled={done}
            placeholder="For example: a page where members can see which rooms we have booked this month, and book one."
            onChange={(e) => setNeed(e.target.value)}
          />
        </Field>
        <Card tone="quiet" className="catalogue-who">
          <strong>Who decides: {approvers || '…'}</strong>
          {asks?.line && <p>{asks.line}</p>}
          <p>Asking is signed with your check-in key, so it counts as taking part in {name}.</p>
        </Card>
        {outcome.kind === 'needs-check-ins' && (
          <Notice tone="danger">
            {outcome.error}{' '}
            <Button variant="primary" onClick={() => void submit(true)}>
              Turn on check-ins and ask
            </Button>
          </Notice>
        )}
        {slow && <Notice>{name}'s server is slow to answer. Still trying…</Notice>}
        {outcome.kind === 'failed' && <FailureNotice text={outcome.error} fallback="Could not file the ask." />}
        {done && (
          <Notice tone="ok">
            {outcome.already
              ? 'You had already asked for exactly this. It is on the list.'
              : `Filed with ${name}. ${approvers || 'Its approvers'} decide it, and you can follow it under Asks.`}
          </Notice>
        )}
        <div>
          {done ? (
            <Button onClick={back}>Done</Button>
          ) : (
            <Button variant="primary" busy={busy} disabled={!signedIn || !askReady(title, need)} onClick={() => void submit(false)}>
              {signedIn ? 'Sign and ask' : 'Sign in first'}
            </Button>
          )}
        </div>
      </div>
    </Sections>
  );
}
