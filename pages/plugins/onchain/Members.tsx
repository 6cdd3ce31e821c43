// "Who is in it": members' names, shown to members only.
import { useEffect, useState } from 'react';
import { Button, Details, Row, Sections, shortAddress, SignInCard, Status, LoadingLine, Notice, useIdentity, useSlowNotice } from '../../src/plugin-api';
import { ExplorerError, membersOnce, type MembersAnswer } from './explorer';

const FIRST = 8;

function MembersSignIn({ instance }: { instance: string }) {
  const { signIn } = useIdentity();
  return <SignInCard title={`Sign in to ${instance}`} onSignedIn={signIn} />;
}

export function Members({ explorerBase, instance, session }: { explorerBase: string; instance: string; session?: string }) {
  const [state, setState] = useState<MembersAnswer | { error: string; details: string | null } | null>(null);
  const [all, setAll] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (!session) return;
    let live = true;
    setState(null);
    membersOnce(explorerBase, session).then(
      (answer) => live && setState(answer),
      (e) => live && setState({ error: e instanceof Error ? e.message : String(e), details: e instanceof ExplorerError ? e.details : null }),
    );
    return () => {
      live = false;
    };
  }, [explorerBase, session, attempt]);
  const slow = useSlowNotice(!!session && !state, attempt);

  return (
    <Sections label="Who is in it" lede="Only members see names. Each name is the one the door holds for an account that holds a membership now.">
      {!session ? (
        signingIn ? (
          <MembersSignIn instance={instance} />
        ) : (
          <>
            <p>Sign in to see who else is in {instance}.</p>
            <Button variant="primary" onClick={() => setSigningIn(true)}>
              Sign in
            </Button>
          </>
        )
      ) : !state ? (
        <>
          <LoadingLine text="Asking the door…" />
          {slow && <p className="onchain-slow">The explorer is slow to answer. Still trying, for up to a minute…</p>}
        </>
      ) : 'error' in state ? (
        <>
          <Notice tone="danger">{state.error}</Notice>
          <Details text={state.details} />
          <Button onClick={() => setAttempt((n) => n + 1)}>Try again</Button>
        </>
      ) : (
        <>
          {(all ? state.members : state.members.slice(0, FIRST)).map((m, i) => (
            <Row
              key={i}
              title={m.name || 'Unnamed'}
              detail={[m.address && shortAddress(m.address), m.memberships?.length ? `membership ${m.memberships.join(', ')}` : ''].filter(Boolean).join(' · ')}
              status={m.you && <Status tone="ok">you</Status>}
            />
          ))}
          {state.members.length > FIRST && <Button onClick={() => setAll(!all)}>{all ? 'Show fewer' : `Show all ${state.members.length}`}</Button>}
          {state.line && <p>{state.line}</p>}
        </>
      )}
    </Sections>
  );
}
