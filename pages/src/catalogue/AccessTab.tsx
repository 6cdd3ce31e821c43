import { useState } from 'react';
import { useAccess } from '../checkin/access';
import { useIdentity } from '../identity/IdentityProvider';
import { Button, FailureNotice, List, LoadingLine, Row, Sections, useSlowNotice } from '../kit';
import type { VantlePlugin } from '../registry/types';
import { AccessTable } from './AccessTable';
import { LevelProposal } from './LevelProposal';
import { ProposedChanges } from './ProposedChanges';
import { RoleProposal } from './RoleProposal';
import { roleHolders, whoDecides } from './roles';

interface Props {
  instanceName: string;
  /** The installed plugins of the catalogue, in its order. */
  plugins: VantlePlugin[];
}

/** Who can use what: the access grid, proposals to change it and who holds which role. */
export function AccessTab({ instanceName, plugins }: Props) {
  const { identity } = useIdentity();
  const session = identity.signedIn ? identity.session : undefined;
  const [refresh, setRefresh] = useState(0);
  const { grid, me, error, details } = useAccess(session, refresh);
  const slow = useSlowNotice(!grid && !error, refresh);
  const [cell, setCell] = useState<{ plugin: VantlePlugin; role: string } | null>(null);
  const [roleForm, setRoleForm] = useState(false);

  if (!grid)
    return error ? (
      <>
        <FailureNotice text={error} fallback={`${instanceName}'s grid could not be read.`} details={details} />
        <div>
          <Button onClick={() => setRefresh((n) => n + 1)}>Try again</Button>
        </div>
      </>
    ) : (
      <LoadingLine text={slow ? `${instanceName}'s server is slow to answer. Still trying…` : `Reading ${instanceName}'s grid.`} />
    );

  const approvers = grid.approvers ?? 'The approvers';
  const signedIn = !!session;
  const role = cell && grid.roles.find((r) => r.id === cell.role);
  const close = () => {
    setCell(null);
    setRoleForm(false);
    setRefresh((n) => n + 1);
  };

  return (
    <>
      <p className="catalogue-small">
        {'Each plugin has a level for each role. '}
        {signedIn ? 'Tap a level to propose changing it.' : 'Sign in to propose a change.'}
        {` ${whoDecides(grid.approvers)}, and every change is recorded.`}
      </p>
      <AccessTable grid={grid} me={me} plugins={plugins} signedIn={signedIn} pick={(plugin, roleId) => setCell({ plugin, role: roleId })} />
      {cell && role && (
        <LevelProposal
          key={`${cell.plugin.id}:${role.id}`}
          plugin={cell.plugin}
          role={role}
          current={grid.plugins[cell.plugin.id]?.[role.id]}
          approvers={approvers}
          session={session}
          close={close}
        />
      )}
      {signedIn &&
        (roleForm ? (
          <RoleProposal roles={grid.roles} approvers={approvers} session={session} close={close} />
        ) : (
          <div>
            <Button onClick={() => setRoleForm(true)}>Propose someone for a role</Button>
          </div>
        ))}
      <Sections label="Roles">
        <List>
          {grid.roles.map((r) => {
            const held = roleHolders(r, me).names;
            const people = held && !r.default ? (held.length ? ` Held by ${held.join(', ')}.` : ' Nobody yet.') : '';
            return <Row key={r.id} title={r.name} detail={`${r.line}${people}`} />;
          })}
        </List>
      </Sections>
      <ProposedChanges proposals={me?.proposals ?? grid.proposals} approvers={approvers} />
      <p className="catalogue-small">
        {grid.line ? `${grid.line} ` : ''}
        Operations and Files keep the company's own list. The other plugins don't check these levels yet, so for now this is the agreed record of who may do
        what.
      </p>
    </>
  );
}
