import { useState } from 'react';
import { pickableRoles, type AccessRole } from '../checkin/access';
import { Button, Card, Field, inputClass } from '../kit';
import { ProposalFoot } from './ProposalFoot';
import { HANDLE, propose, type ProposalOutcome } from './proposing';

interface Props {
  roles: AccessRole[];
  approvers: string;
  session: string | undefined;
  close(): void;
}

/** A proposal to give someone a role, or take it from them. */
export function RoleProposal({ roles, approvers, session, close }: Props) {
  const offered = pickableRoles(roles).filter((r) => !r.default);
  const [add, setAdd] = useState(true);
  const [person, setPerson] = useState('');
  const [role, setRole] = useState(() => offered[0]?.id ?? '');
  const [why, setWhy] = useState('');
  const [outcome, setOutcome] = useState<ProposalOutcome>({ kind: 'idle' });
  const handle = person.trim().toLowerCase();
  const send = async (turnOnFirst: boolean) => {
    setOutcome({ kind: 'busy', approving: turnOnFirst });
    setOutcome(await propose({ what: 'role', person: handle, role, add, why }, approvers, session, turnOnFirst));
  };
  return (
    <Card className="catalogue-proposal">
      <div className="catalogue-levels" role="group" aria-label="Add or take out">
        <Button variant={add ? 'primary' : 'secondary'} aria-pressed={add} onClick={() => setAdd(true)}>
          Add
        </Button>
        <Button variant={!add ? 'primary' : 'secondary'} aria-pressed={!add} onClick={() => setAdd(false)}>
          Take out
        </Button>
      </div>
      <Field label="their handle">
        <input className={inputClass} value={person} maxLength={64} spellCheck={false} onChange={(e) => setPerson(e.target.value)} />
      </Field>
      <Field label="Role">
        <select className={inputClass} value={role} onChange={(e) => setRole(e.target.value)}>
          {offered.map((r) => (
            <option key={r.id} value={r.id}>
              {r.name}
            </option>
          ))}
        </select>
      </Field>
      <ProposalFoot why={why} setWhy={setWhy} outcome={outcome} ready={HANDLE.test(handle) && !!role} send={(t) => void send(t)} close={close} />
    </Card>
  );
}
