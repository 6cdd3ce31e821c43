import { Video } from 'lucide-react';
import { useEffect, useState } from 'react';
import {
  Button, Card, checkInsSupported, Notice, openExternal, Page, PageBody, PageHeader, storedSession, useCheckIns, useSlowNotice, type PluginContext,
} from '../../src/plugin-api';
import { CallFrame } from './CallFrame';
import { joinCall, webRtcAvailable, NO_WEBRTC } from './join';
import { NextCall } from './NextCall';
import { DEFAULT_CADENCE, fetchRecord, nextSession, RecordError, type SessionsRecord } from './record';
import { RecordBrowser } from './RecordBrowser';
import { VenueCard } from './VenueCard';
import './meet.css';

type View = { kind: 'panel' } | { kind: 'call'; frame: string; title: string } | { kind: 'record' };

export function MeetPanel({ identity, open }: PluginContext) {
  const [view, setView] = useState<View>({ kind: 'panel' });
  const [record, setRecord] = useState<SessionsRecord | null>(null);
  const [read, setRead] = useState<'reading' | 'read' | 'failed' | 'unreadable'>('reading');
  const [refused, setRefused] = useState<number | null>(null);
  const [cause, setCause] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [message, setMessage] = useState<string | null>(null);
  const [joining, setJoining] = useState(false);
  const checkIns = useCheckIns();
  const slowJoin = useSlowNotice(joining);

  useEffect(() => {
    let live = true;
    setRead('reading');
    fetchRecord().then(
      (r) => {
        if (!live) return;
        setRecord(r);
        setRead('read');
      },
      (e) => {
        if (!live) return;
        setRecord(null);
        setRead(e instanceof RecordError && e.unreadable ? 'unreadable' : 'failed');
        setRefused(e instanceof RecordError ? e.status : null);
        setCause(e instanceof RecordError ? e.cause : null);
      },
    );
    return () => {
      live = false;
    };
  }, [attempt]);

  const next = nextSession(record);
  const cadence = record?.cadence || DEFAULT_CADENCE;
  const signedIn = identity.signedIn;

  const join = async () => {
    setMessage(null);
    setJoining(true);
    try {
      const outcome = await joinCall(await storedSession());
      if ('frame' in outcome) setView({ kind: 'call', frame: outcome.frame, title: next ? `${next.id} · Sarnic Sessions` : 'Sarnic Sessions' });
      else {
        setMessage(outcome.message);
        void openExternal(outcome.browser);
      }
    } finally {
      setJoining(false);
    }
  };

  if (view.kind === 'call') return <CallFrame src={view.frame} title={view.title} onLeave={() => setView({ kind: 'panel' })} />;
  if (view.kind === 'record') return <RecordBrowser onBack={() => setView({ kind: 'panel' })} />;

  const inWindow = signedIn && webRtcAvailable();
  const handle = identity.handle;
  return (
    <Page>
      <PageHeader icon={Video} eyebrow="sarnic sessions" title="Sarnic Sessions" lede={`A weekly open call, ${cadence}, recorded and transcribed.`} />
      <PageBody>
        <NextCall next={next} cadence={cadence} read={read} refused={refused} cause={cause} joining={joining} onJoin={() => void join()} onRetry={() => setAttempt((n) => n + 1)} />
        <p className="meet-line">
          {inWindow ? 'The call opens right here. ' : ''}
          {'Your passkey shows you were there. No password.'} {handle ? `You'll join as ${handle}.` : 'Join under a handle, or none.'}
        </p>
        {signedIn && !webRtcAvailable() && <p className="meet-line">{NO_WEBRTC}</p>}
        {slowJoin && <p className="meet-slow">The door is slow to open the call. Still trying…</p>}
        {message && <Notice>{message}</Notice>}
        {checkInsSupported() && signedIn && !checkIns.grant && (
          <Notice>
            <button type="button" className="meet-link" onClick={() => open('identity')}>
              Check-ins are off. Turn them on in Profile.
            </button>
          </Notice>
        )}
        {checkInsSupported() && checkIns.grant && <VenueCard />}
        <Card className="meet-contribute">
          <h3>Showing up is contributing</h3>
          <p>Ideas and decisions from each session stay findable in the shared record.</p>
          <Button onClick={() => setView({ kind: 'record' })}>Explore the record</Button>
        </Card>
        <p className="meet-footer">We host the calls.</p>
      </PageBody>
    </Page>
  );
}
