// The call the user is in: a tile per person, every other voice played, the
// call's buttons, and what recording means for this call.
import { useState } from 'react';
import { Button, instance, Modal, Notice } from '../../../src/plugin-api';
import { chat } from '../controller';
import { CallTile, TrackView } from './CallTile';
import { calls } from './controller';
import { personName, type RoomCall } from './room';
import { consentTerms, identityUserId, joinNames } from './rules';
import { useCalls } from './useCalls';

const YOURS =
  'Your voice stays yours. You can take a copy of your recordings with you at any time, and you can have your voice and your words deleted from ours.';

const askText = (names: string) => `${names} will be asked first. ${consentTerms(instance.name)}`;

const PROJECT_TEXT =
  'Everyone in the call sees a red bar while it records, and anyone can stop it. Each person\'s voice is kept as its own file and transcribed, and the record is filed with this project and with each person\'s note. It stays private to the people on the project and is not used to train any model.';

interface Props {
  roomId: string;
  info: RoomCall;
  people: string[];
  /** An ask is open for the user to answer, or awaited from others. */
  askPending: boolean;
  optedIn: boolean;
  onError(text: string): void;
}

export function CallPanel({ roomId, info, people, askPending, optedIn, onError }: Props) {
  const { active } = useCalls();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState('');
  const client = chat.client;
  if (!active || !client) return null;
  const me = client.getUserId() ?? '';
  const local = active.room.localParticipant;
  const remotes = [...active.room.remoteParticipants.values()];
  const name = (identity: string) => personName(client, roomId, identityUserId(identity));
  const others = people.filter((p) => p !== me);
  const { recording } = info;
  const canRecord = recording.offered && !info.autoOn && !recording.active && !askPending;

  const run = async (what: string, work: () => Promise<string>) => {
    setBusy(what);
    onError(await work());
    setBusy('');
  };

  return (
    <section className="call-panel" aria-label="Call">
      {recording.active && (
        <div className="call-recording-bar" role="status">
          <strong>Recording</strong>
          <span>
            {recording.mutual
              ? 'You both agreed. Each voice is kept as its own file and transcribed, and either of you can stop it.'
              : `${recording.by ? `Started by ${personName(client, roomId, recording.by)}. ` : ''}Each voice is kept as its own file and transcribed.`}
          </span>
          <Button size="sm" variant="danger" busy={busy === 'stop'} onClick={() => void run('stop', () => calls.stopRecording(roomId))}>
            Stop recording
          </Button>
        </div>
      )}
      {info.autoOn && !optedIn ? (
        <Notice>This call is recording, but not your voice, because you have not said yes. Press Record me above to be included.</Notice>
      ) : (
        (recording.active || info.autoOn) &&
        !local.isMicrophoneEnabled && (
          <Notice>Your microphone is off because this call is being recorded. Turn it on when you are happy to be in the recording.</Notice>
        )
      )}
      <p className="call-count">{remotes.length === 0 ? 'Waiting for others' : `${remotes.length + 1} in the call`}</p>
      <div className="call-tiles">
        <CallTile participant={local} name="You" />
        {remotes.map((p) => (
          <CallTile key={p.identity} participant={p} name={name(p.identity)} />
        ))}
      </div>
      {remotes.map((p) => {
        const voice = p.getTrackPublication('microphone')?.track;
        return voice ? <TrackView key={p.identity} track={voice} kind="audio" /> : null;
      })}
      <div className="call-buttons">
        <Button size="sm" onClick={() => void run('mic', () => calls.toggle('microphone'))}>
          {local.isMicrophoneEnabled ? 'Mute' : 'Unmute'}
        </Button>
        <Button size="sm" onClick={() => void run('camera', () => calls.toggle('camera'))}>
          {local.isCameraEnabled ? 'Camera off' : 'Camera on'}
        </Button>
        {canRecord && (
          <Button size="sm" onClick={() => setAsking(true)}>
            Record
          </Button>
        )}
        <Button size="sm" variant="danger" onClick={() => void calls.leave()}>
          Leave
        </Button>
      </div>
      {asking && (
        <Modal
          title={recording.mutual ? 'Ask to record this call?' : 'Record this call?'}
          size="sm"
          onClose={() => setAsking(false)}
          actions={
            <>
              <Button size="md" onClick={() => setAsking(false)}>
                Not now
              </Button>
              <Button
                size="md"
                variant="primary"
                busy={busy === 'record'}
                disabled={recording.mutual && others.length === 0}
                onClick={async () => {
                  await run('record', () => (recording.mutual ? calls.askToRecord(roomId) : calls.startRecording(roomId)));
                  setAsking(false);
                }}
              >
                {recording.mutual ? 'Ask' : 'Start recording'}
              </Button>
            </>
          }
        >
          <p>{recording.mutual ? askText(others.length ? joinNames(others.map((p) => personName(client, roomId, p))) : 'The other person') : PROJECT_TEXT}</p>
          <p>{YOURS}</p>
        </Modal>
      )}
    </section>
  );
}
