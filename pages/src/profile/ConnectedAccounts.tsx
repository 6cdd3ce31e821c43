import { readJson } from '../edition/storage';
import { Button, List, Row, Sections, Status } from '../kit';

function matrixUser(): string | null {
  const stored = readJson('vantle.matrix.session.v1') as { userId?: unknown } | undefined;
  return stored && typeof stored.userId === 'string' && stored.userId ? stored.userId : null;
}

/** Accounts elsewhere that the app is connected to for the member. */
export function ConnectedAccounts({ open }: { open(id: string): void }) {
  const user = matrixUser();
  return (
    <Sections label="Connected accounts">
      <List>
        <Row
          title="Chat"
          status={<Status tone={user ? 'ok' : 'idle'}>{user ? 'connected' : 'not connected'}</Status>}
          detail={user ?? 'Connect to talk to people here.'}
          actions={<Button onClick={() => open('chat')}>{user ? 'Open' : 'Connect'}</Button>}
        />
      </List>
    </Sections>
  );
}
