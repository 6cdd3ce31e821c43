// What the view shows for each state of the program: the switch, the
// download, the start, a failure, or the conversations once it runs.
import { Lock } from 'lucide-react';
import { activeEdition, Button, Details, Gate, LoadingLine, Notice } from '../../../src/plugin-api';
import { Conversations } from './Conversations';
import { ThisComputer } from './ThisComputer';
import { useSimplexStatus, type SimplexStatus } from './useSimplexStatus';

export const STOPPED_TITLE = 'Private chats stopped';
export const STOPPED_TEXT =
  "The messaging program on this computer stopped or couldn't start. Try again, and if it stops again, switch private chats off and on later.";

const megabytes = (bytes: number | null) => String(Math.round((bytes ?? 0) / 1_000_000));

export function PrivateBody({ handle }: { handle: string }) {
  const { status, failure, busy, act } = useSimplexStatus();
  const switchOn = () => act('simplex_set_enabled', { enabled: true, name: handle });
  const switchOff = () => act('simplex_set_enabled', { enabled: false, name: null });
  const phase: SimplexStatus['phase'] = status?.phase ?? 'off';
  const failed = failure && <Notice tone="danger">{failure}</Notice>;

  let main;
  if (phase === 'off') {
    main = (
      <Gate
        icon={Lock}
        title="Switch on private chats"
        text={`This computer fetches the messaging program, checks it against ${activeEdition.productName}'s release key, and runs it here. Your contacts and messages stay on this computer. Private chats are new and still being tested.`}
        actions={
          <>
            <Button variant="primary" busy={busy} onClick={() => void switchOn()}>
              Switch on
            </Button>
            {failed}
          </>
        }
      />
    );
  } else if (phase === 'fetching') {
    main = <LoadingLine text={`Fetching the messaging program (${megabytes(status?.fetchedBytes ?? null)} of ${megabytes(status?.fetchTotal ?? null)} MB)`} />;
  } else if (phase === 'starting') {
    main = <LoadingLine text="Starting private chats" />;
  } else if (phase === 'error') {
    main = (
      // The back end's reason carries the program's and the network's own words: it stays behind "Details".
      <Gate
        icon={Lock}
        title={STOPPED_TITLE}
        text={STOPPED_TEXT}
        actions={
          <>
            <Button variant="primary" busy={busy} onClick={() => void switchOn()}>
              Try again
            </Button>
            <Button disabled={busy} onClick={() => void switchOff()}>
              Switch off
            </Button>
            <Details text={status?.error} />
          </>
        }
      />
    );
  } else {
    main = <Conversations canConnect={status?.canConnect ?? false} />;
  }

  return (
    <div className="private-chats">
      {main}
      {phase !== 'off' && failed}
      {status && phase !== 'off' && <ThisComputer status={status} busy={busy} act={act} />}
    </div>
  );
}
