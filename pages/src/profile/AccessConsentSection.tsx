import { useState } from 'react';
import { accessLevels, useAccess } from '../checkin/access';
import { setWeeklyConsent, useConsents } from '../checkin/consents';
import type { EditionConfig } from '../edition/editions';
import { openExternal } from '../identity/openExternal';
import { hosts } from '../edition/hosts';
import { Button, List, Row, Sections, Status } from '../kit';
import type { VantleModule } from '../registry/types';
import { ConsentRows } from './ConsentRows';
import { ReadingRow } from './ReadingRow';

interface Props {
  edition: EditionConfig;
  session: string;
  /** The installed plugins that the app knows. */
  plugins: VantleModule[];
  open(id: string): void;
}

/** What the member may do here, and everything they have agreed to. */
export function AccessConsentSection({ edition, session, plugins, open }: Props) {
  const [refresh, setRefresh] = useState(0);
  const access = useAccess(session, refresh);
  const { consents, error, details, waiting } = useConsents(session, refresh);
  const retry = () => setRefresh((n) => n + 1);
  const name = edition.instance.name;
  const hasAccess = !!edition.access?.base;

  const roles = () => {
    if (!hasAccess) {
      return <Row title="Your roles" status={<Status tone="idle">not set up yet</Status>} detail={`${name} doesn't keep roles yet. Every member can use every plugin here.`} />;
    }
    const { grid, me } = access;
    if (!grid || !me) {
      return (
        <ReadingRow
          title="Your roles"
          asking={`Asking ${name}'s server.`}
          slow={`${name}'s server is slow to answer. Still trying…`}
          waiting={access.waiting}
          error={access.error}
          details={access.details}
          retry={retry}
          attempt={refresh}
        />
      );
    }
    const mine = me.roles.map((id) => grid.roles.find((r) => r.id === id) ?? { id, name: id, line: '' });
    const known = plugins.filter((p) => grid.plugins[p.id]);
    const elsewhere = plugins.filter((p) => grid.elsewhere?.[p.id]);
    return (
      <>
        <Row
          title={mine.map((r) => r.name).join(' · ')}
          status={me.approver ? <Status tone="ok">you decide changes</Status> : undefined}
          detail={mine.map((r) => `${r.name}: ${r.line}.`).join(' ')}
        />
        <div className="profile-levels">
          <p className="profile-small">What they let you do</p>
          <ul>
            {known.map((p) => (
              <li key={p.id}>
                {p.title}: {accessLevels.find((l) => l.value === me.levels[p.id])?.label ?? 'none'}
              </li>
            ))}
            {elsewhere.map((p) => (
              <li key={p.id} title={grid.elsewhere![p.id]}>
                {p.title}: its own list
              </li>
            ))}
          </ul>
          <p className="profile-small">
            {grid.line ? `${grid.line} ` : ''}Changes are proposed under Plugins → Who can use what. These levels are the record of what each role may do. Operations
            and Files keep their own list, and the other plugins don't check levels yet.
          </p>
        </div>
      </>
    );
  };

  return (
    <Sections label="Your access and consent" lede={`What you can do in ${name}, and everything you have agreed to, with how to take each one back.`}>
      <List>
        {roles()}
        {consents ? (
          <ConsentRows
            consents={consents}
            contact={hosts.partnerContact}
            readAgreement={() => void openExternal(`${new URL(edition.signIn.approve).origin}/what-youre-joining`)}
            setWeekly={async (on) => {
              await setWeeklyConsent(session, on);
              setRefresh((n) => n + 1);
            }}
            open={open}
          />
        ) : (
          <ReadingRow
            title="What you have agreed to"
            asking="Asking your door."
            slow="Your door is slow to answer. Still trying…"
            waiting={waiting}
            error={error}
            details={details}
            retry={retry}
            attempt={refresh}
          />
        )}
      </List>
      {consents?.agreement?.accepted && (
        <dl className="profile-facts">
          <dt>agreement</dt>
          <dd>{consents.agreement.accepted.version}</dd>
          <dt>accepted at</dt>
          <dd>{consents.agreement.accepted.surface}</dd>
        </dl>
      )}
    </Sections>
  );
}
