import { useState } from 'react';
import { accessLevels, type AccessLevel } from '../checkin/access';
import { Button, Card } from '../kit';
import { ProposalFoot } from './ProposalFoot';
import { propose, type ProposalOutcome } from './proposing';

interface Props {
  plugin: { id: string; title: string };
  role: { id: string; name: string };
  current: AccessLevel | undefined;
  approvers: string;
  session: string | undefined;
  close(): void;
}

/** A proposal to change one role's level on one plugin. */
export function LevelProposal({ plugin, role, current, approvers, session, close }: Props) {
  const [level, setLevel] = useState<AccessLevel | undefined>(current);
  const [why, setWhy] = useState('');
  const [outcome, setOutcome] = useState<ProposalOutcome>({ kind: 'idle' });
  const send = async (turnOnFirst: boolean) => {
    if (!level) return;
    setOutcome({ kind: 'busy', approving: turnOnFirst });
    setOutcome(await propose({ what: 'level', plugin: plugin.id, role: role.id, level, why }, approvers, session, turnOnFirst));
  };
  return (
    <Card className="catalogue-proposal">
      <strong>
        {role.name} on {plugin.title}
      </strong>
      <div className="catalogue-levels" role="group" aria-label="Level">
        {accessLevels.map((l) => (
          <Button key={l.value} variant={l.value === level ? 'primary' : 'secondary'} aria-pressed={l.value === level} onClick={() => setLevel(l.value)}>
            {l.label}
          </Button>
        ))}
      </div>
      <ProposalFoot why={why} setWhy={setWhy} outcome={outcome} ready={!!level && level !== current} send={(t) => void send(t)} close={close} />
    </Card>
  );
}
