import { pairConsole, refreshConsole, unpairConsole, useConsole } from '../identity/console';
import { Button, FailureNotice, List, Row, Sections, Status, useSlowNotice } from '../kit';

/** The operations console of a company: opened with the member's sign-in or by pairing. */
export function CompanyRoleSection({ member, open }: { member: boolean; open(id: string): void }) {
  const state = useConsole();
  const slow = useSlowNotice(state.kind === 'loading');
  const ready = state.kind === 'ready' ? state : null;
  const company = ready?.me.company ?? 'the company';
  const who = ready?.me.who?.name ?? 'an operator';
  const status = ready ? (
    <Status tone="ok">{ready.via === 'member' ? 'with your sign-in' : 'paired'}</Status>
  ) : state.kind === 'pairing' ? (
    <Status tone="live" pulse>
      waiting for approval
    </Status>
  ) : state.kind === 'loading' ? (
    <Status tone="idle" pulse={slow}>
      reading
    </Status>
  ) : (
    <Status tone="idle">not paired</Status>
  );
  const detail = ready
    ? ready.via === 'member'
      ? `Your sign-in opens ${company}'s console as ${who}. Changes are approved in the browser with the same passkey.`
      : `Reading ${company}'s console as ${who}. Changes are approved in the browser.`
    : member
      ? 'For owners, operators and investors. The passkey you sign in with opens it, if the console has you on its list.'
      : 'For owners and operators. It has its own passkey, separate from your membership.';
  return (
    <Sections label="Company role">
      <List>
        <Row
          title="Operations"
          status={status}
          detail={
            <>
              {slow ? 'The console is slow to answer. Still trying…' : detail}
              {state.kind === 'signed-out' && state.error && <FailureNotice text={state.error} fallback="The console could not be reached." />}
            </>
          }
          actions={
            ready ? (
              <>
                {ready.via === 'pair' && <Button onClick={() => void unpairConsole()}>Unpair</Button>}
                <Button onClick={() => open('operations')}>Open</Button>
              </>
            ) : state.kind === 'signed-out' ? (
              <>
                {state.unreached && <Button onClick={() => void refreshConsole()}>Try again</Button>}
                <Button onClick={() => void pairConsole()}>{member ? 'Use a console passkey' : 'Pair'}</Button>
              </>
            ) : null
          }
        />
      </List>
    </Sections>
  );
}
