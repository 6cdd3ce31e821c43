import { Check } from 'lucide-react';
import * as collectives from '../edition/collectives';
import { collectiveSignIn } from '../identity/collectiveSignIn';
import { Button, List, Row, Status } from '../kit';
import { collectiveRows, useJoinedCollectives } from './collectives';

/** Every joined collective with its sign-in, then the ones that could be added. */
export function CollectivesList() {
  const joined = useJoinedCollectives();
  const rows = collectiveRows({ ...collectives, joinedCollectives: joined }, (id) => collectiveSignIn(id));
  return (
    <List>
      {rows.map((row) =>
        row.kind === 'joined' ? (
          <Row
            key={row.edition.id}
            title={row.name}
            status={<Status tone={row.active || row.status === 'signed in' ? 'ok' : row.status === 'sign in again' ? 'warn' : 'idle'}>{row.status}</Status>}
            detail={row.detail}
            actions={
              <>
                {row.removable && (
                  <Button variant="quiet" title={`Take ${row.name} out of this app`} onClick={() => collectives.leaveCollective(row.edition.id)}>
                    Remove
                  </Button>
                )}
                {row.active ? (
                  <Check size={16} aria-label="Open now" />
                ) : (
                  <Button onClick={() => collectives.switchCollective(row.edition.id)}>Open</Button>
                )}
              </>
            }
          />
        ) : (
          <Row
            key={row.edition.id}
            title={row.name}
            detail={row.detail}
            actions={
              <Button variant="primary" onClick={() => collectives.joinCollective(row.edition.id)}>
                Add
              </Button>
            }
          />
        ),
      )}
    </List>
  );
}
