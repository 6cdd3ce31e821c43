// What the view shows for each state of the program: the switch, the
// download, the start, a failure, or the conversations once it runs.
import { Lock } from 'lucide-react';
import { activeEdition, Button, companionFailure, Details, Gate, LoadingLine, Notice, useSlowNotice } from '../../../src/plugin-api';
import { Conversations } from './Conversations';
import { ThisComputer } from './ThisComputer';
import { useSimplexStatus, type SimplexStatus } from './useSimplexStatus';

export const STOPPED_TITLE = 'Private chats stopped';
export const RESTARTING = 'Private chats stopped. Starting them again…';
export const SLOW_START = 'Private chats are taking longer than usual to start. Still trying…';

const megabytes = (bytes: number | null) => String(Math.round((bytes ?? 0) / 1_000_000));

/** The download's line: its size only once the program's size is known. */
export function fetchingText(status: SimplexStatus | null): string {
  if (!status || typeof status.fetchTotal !== 'number' || status.fetchTotal <= 0) return 'Fetching the messaging program';
  return `Fetching the messaging program (${megabytes(status.fetchedBytes)} of ${megabytes(status.fetchTotal)} MB)`;
}

/** Why private chats aren't running, as a sentence, with the back end's words for "Details". */
export const privateFailure = (error: string | null | undefined) =>
  companionFailure(error, { program: 'The messaging program', off: 'switch private chats off and on later' });

export function PrivateBody({ handle }: { handle: string }) {
  const { status, failure, busy, act } = useSimplexStatus();
  const switchOn = () => act('simplex_set_enabled', { enabled: true, name: handle });
  const switchOff = () => act('simplex_set_enabled', { enabled: false, name: null });
  const phase: SimplexStatus['phase'] = status?.phase ?? 'off';
  const failed = failure && <Notice tone="danger">{failure}</Notice>;
  const slow = useSlowNotice(phase === 'starting');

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
    main = <LoadingLine text={fetchingText(status)} />;
  } else if (phase === 'starting') {
    // Back after a stop, the program reads as starting until it stays up: say it stopped.
    const restarting = !!status?.error && /stopped \(|wouldn't start|no free port/.test(status.error);
    main = (
      <>
        <LoadingLine text={restarting ? RESTARTING : 'Starting private chats'} />
        {slow && <Notice>{SLOW_START}</Notice>}
        {restarting && <Details text={status?.error} />}
      </>
    );
  } else if (phase === 'error') {
    main = (
      // The back end's reason carries the program's and the network's own words: it stays behind "Details".
      <Gate
        icon={Lock}
        title={STOPPED_TITLE}
        text={privateFailure(status?.error).lead}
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
