// "Counted on this computer": the member counts the memberships themselves,
// through the light client, and compares with what the explorer said.
import { useState } from 'react';
import { Button, ChainReach, Row, Status } from '../../src/plugin-api';
import { recountMembers, type Recount } from './recount';

type State = { state: 'before' } | { state: 'reading' } | { state: 'counted'; recount: Recount } | { state: 'failed'; error: string };

export function RecountRow({ community, claimed, count = recountMembers }: { community: number; claimed: number; count?: (community: number) => Promise<Recount> }) {
  const [state, setState] = useState<State>({ state: 'before' });
  const run = () => {
    setState({ state: 'reading' });
    count(community).then(
      (recount) => setState({ state: 'counted', recount }),
      (e) => setState({ state: 'failed', error: e instanceof Error ? e.message : String(e) }),
    );
  };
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
