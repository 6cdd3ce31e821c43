import { useEffect, useRef, useState } from 'react';
import { Button, Details, Row, Status, failureParts, useOverdue } from '../../kit';
import { followFinalized } from './followChain';

type Follow =
  | { kind: 'idle' }
  | { kind: 'connecting' }
  | { kind: 'following'; block: number }
  | { kind: 'failed'; error: string };

export type FollowSource = typeof followFinalized;

/** How long catching up may take before the row gives up in place (the first time takes a minute or so). */
export const FOLLOW_WAIT_MS = 5 * 60_000;
export const NO_BLOCK = 'no block came in five minutes. Try Start again.';

interface Props {
  title: string;
  what: string;
  net: string;
  follow?: FollowSource;
}

/** One public network followed on this computer, started by the member. */
export function FollowRow({ title, what, net, follow = followFinalized }: Props) {
  const [state, setState] = useState<Follow>({ kind: 'idle' });
  const stop = useRef<(() => void) | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      stop.current?.();
      stop.current = null;
    };
  }, []);

  // A network that never sends a block is given up on, so the row never waits for good.
  const overdue = useOverdue(state.kind === 'connecting', FOLLOW_WAIT_MS);
  useEffect(() => {
    if (!overdue) return;
    stop.current?.();
    stop.current = null;
    setState({ kind: 'failed', error: NO_BLOCK });
  }, [overdue]);

  const start = async () => {
    stop.current?.();
    stop.current = null;
    setState({ kind: 'connecting' });
    const fail = (error: string) => live.current && setState({ kind: 'failed', error });
    try {
      const end = await follow(net, (block) => live.current && setState({ kind: 'following', block }), fail);
      if (live.current) stop.current = end;
      else end();
    } catch (e) {
      fail(e instanceof Error ? e.message : String(e));
    }
  };

  const failed = failureParts(state.kind === 'failed' ? state.error : null, "this computer's light client stopped following it. Try Start again.");
  const view = {
    idle: { badge: 'not started', tone: 'idle', text: `${what} Follow it on this computer, taking no server's word for it.` },
    connecting: { badge: 'connecting', tone: 'warn', text: `${what} Catching up with Kusama, which takes a minute the first time.` },
    following: { badge: 'up to date', tone: 'ok', text: `${what} Checked here to block ${state.kind === 'following' ? state.block : ''}.` },
    failed: { badge: 'stopped', tone: 'danger', text: `Can't follow it: ${failed.lead}` },
  }[state.kind] as { badge: string; tone: 'idle' | 'warn' | 'ok' | 'danger'; text: string };

  return (
    <Row
      title={title}
      status={
        <Status tone={view.tone} pulse={state.kind === 'connecting'}>
          {view.badge}
        </Status>
      }
      detail={
        <>
          {view.text}
          {state.kind === 'failed' && <Details text={failed.details} />}
        </>
      }
      actions={
        (state.kind === 'idle' || state.kind === 'failed') && (
          <Button onClick={() => void start()}>Start</Button>
        )
      }
    />
  );
}
