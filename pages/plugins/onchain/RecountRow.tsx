// "Counted on this computer": the member counts the memberships themselves,
// through the light client, and compares with what the explorer said.
import { useEffect, useRef, useState } from 'react';
import { Button, ChainReach, Row, Status, useHubReach, withinTime } from '../../src/plugin-api';
import { recountMembers, type Recount } from './recount';

/** Following the chains the first time takes a minute or two; past this the count gives up. */
export const RECOUNT_WAIT_MS = 120_000;
export const RECOUNT_STUCK = "Kreivo didn't answer this computer's light client in two minutes";
const RECOUNT_UNREACHABLE = "this computer's light client couldn't reach Kreivo";

type State = { state: 'before' } | { state: 'reading' } | { state: 'counted'; recount: Recount } | { state: 'failed'; error: string };

export function RecountRow({ community, claimed, count = recountMembers }: { community: number; claimed: number; count?: (community: number) => Promise<Recount> }) {
  const [state, setState] = useState<State>({ state: 'before' });
  const serial = useRef(0);
  const run = () => {
    const mine = ++serial.current;
    setState({ state: 'reading' });
    withinTime(count(community), RECOUNT_WAIT_MS, RECOUNT_STUCK).then(
      (recount) => mine === serial.current && setState({ state: 'counted', recount }),
      (e) => mine === serial.current && setState({ state: 'failed', error: e instanceof Error ? e.message : String(e) }),
    );
  };
  // A light client that can't start Kreivo ends the count at once.
  const reach = useHubReach('kreivo');
  useEffect(() => {
    if (state.state !== 'reading' || reach !== 'unreachable') return;
    serial.current += 1;
    setState({ state: 'failed', error: RECOUNT_UNREACHABLE });
  }, [reach, state.state]);
  let detail: string;
  let status = null;
  if (state.state === 'reading') {
    detail = 'Following Kusama and Kreivo to read the memberships. The first time takes a minute or two.';
    status = <Status tone="live" pulse>reading</Status>;
  } else if (state.state === 'failed') detail = `Couldn't count: ${state.error}`;
  else if (state.state === 'counted') {
    const { count: n, block } = state.recount;
    const agrees = n === claimed;
    detail = agrees
      ? `${n} members at block ${block}, the same as the explorer.`
      : `${n} members at block ${block}. The explorer said ${claimed}. It may have read an earlier block, so count again in a moment.`;
    status = <Status tone={agrees ? 'ok' : 'warn'}>{agrees ? 'agrees' : 'differs'}</Status>;
  } else detail = 'Read the memberships from Kreivo yourself, checked against the chain\'s own proofs, and compare.';
  return (
    <Row
      title="Counted on this computer"
      status={status}
      detail={
        <>
          {detail}
          {state.state === 'reading' && <ChainReach net="kreivo" />}
        </>
      }
      actions={
        state.state !== 'reading' && <Button onClick={run}>{state.state === 'before' ? 'Count here' : 'Count again'}</Button>
      }
    />
  );
}
