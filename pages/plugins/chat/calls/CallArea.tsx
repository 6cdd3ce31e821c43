// Under the room header: what went wrong with a call here, a consent ask to
// answer, the state of an ask, automatic recording, and the call panel while
// the user is in this room's call.
import { useState } from 'react';
import { Button, instance, Notice } from '../../../src/plugin-api';
import { chat } from '../controller';
import { useChat } from '../useChat';
import { AutoRecording } from './AutoRecording';
import { CallPanel } from './CallPanel';
import { calls } from './controller';
import { peopleInCall, personName, roomCall } from './room';
import { awaited, consentTerms, hasWebRtc, joinNames, NO_MEDIA_ID, NO_WEBRTC } from './rules';
import { useCalls } from './useCalls';

const ASKED_TEXT = `${consentTerms(instance.name)} Your voice stays yours: you can take a copy of it, or have your voice and your words deleted, whenever you like.`;

export function CallArea({ roomId }: { roomId: string }) {
  const state = useChat();
  const callState = useCalls();
  const [answering, setAnswering] = useState(false);
  const [error, setError] = useState('');
  const client = chat.client;
  if (!client) return null;
  const me = client.getUserId() ?? '';
  const info = roomCall(client, roomId, state.direct.has(roomId));
  if (!info) return null;
  const { consent, recording } = info;
  const people = peopleInCall(client, roomId);
  const name = (id: string) => personName(client, roomId, id);
  const inThisCall = callState.active?.roomId === roomId;
  const shownError = error || callState.errors[roomId] || '';

  const askedMe =
    consent.ask && consent.askedBy && consent.askedBy !== me && !recording.active && people.includes(consent.askedBy) &&
    !consent.agreed.includes(me) && !consent.declined.includes(me);
  const waiting = consent.ask && !recording.active ? awaited(consent, people, me) : [];
  const declined = consent.ask && !recording.active ? consent.declined.filter((p) => p !== me) : [];

  const answer = async (agreed: boolean) => {
    if (!consent.ask) return;
    setAnswering(true);
    setError(await calls.answerAsk(roomId, consent.ask, agreed));
    setAnswering(false);
  };

  return (
    <div className="call-area">
      {!hasWebRtc() && (
        <p className="call-no-media" id={NO_MEDIA_ID}>
          {NO_WEBRTC}
        </p>
      )}
      {shownError && <Notice tone="danger">{shownError}</Notice>}
      {askedMe && (
        <div className="call-ask" role="group" aria-label="Recording ask">
          <strong>{name(consent.askedBy!)} would like to record this call</strong>
          <p>{ASKED_TEXT}</p>
          <div className="call-buttons">
            <Button size="sm" variant="primary" busy={answering} onClick={() => void answer(true)}>
              Yes, record
            </Button>
            <Button size="sm" disabled={answering} onClick={() => void answer(false)}>
              No thanks
            </Button>
          </div>
        </div>
      )}
      {consent.askedBy === me && waiting.length > 0 && (
        <div className="call-ask">
          <span>Waiting for {joinNames(waiting.map(name))} to agree. Nothing is recorded until they do.</span>
          <Button size="sm" onClick={async () => setError(await calls.stopRecording(roomId))}>
            Cancel
          </Button>
        </div>
      )}
      {declined.length > 0 && waiting.length === 0 && (
        <Notice>{joinNames(declined.map(name))} said no to recording, so this call is not recorded.</Notice>
      )}
      {info.autoOn && <AutoRecording roomId={roomId} />}
      {inThisCall && (
        <CallPanel
          roomId={roomId}
          info={info}
          people={people}
          askPending={!!askedMe || (consent.askedBy === me && waiting.length > 0)}
          optedIn={(callState.optIns[roomId] ?? []).includes(me)}
          onError={setError}
        />
      )}
    </div>
  );
}
