import type { EditionConfig } from '../edition/editions';
import type { Identity } from '../identity/identity';
import { List, Row, Sections, Status } from '../kit';
import { CheckInsRow } from './CheckInsRow';
import { doorHost } from './collectives';
import { dayFullMonth } from './format';
import { InviteClaimRow } from './InviteClaimRow';

/** Membership: signed in until when, check-ins, and the claim of an invite. */
export function MembershipSection({ edition, identity }: { edition: EditionConfig; identity: Identity }) {
  const name = edition.instance.name;
  const until =
    typeof identity.sessionExp === 'number' ? `Signed in until ${dayFullMonth(identity.sessionExp)}.` : 'Signed in for 30 days.';
  return (
    <Sections label="Membership">
      <List>
        <Row
          title={`Member of ${name}`}
          status={<Status tone="ok">signed in</Status>}
          detail={`Your passkey at ${doorHost(edition)} proves it's you. ${until} The app never signs anything for you.`}
        />
        <CheckInsRow session={identity.session} supported={!!edition.signIn.grant} instanceName={name} />
        {edition.invite && identity.session && <InviteClaimRow edition={edition} session={identity.session} />}
      </List>
    </Sections>
  );
}
