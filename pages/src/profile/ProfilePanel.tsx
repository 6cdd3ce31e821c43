import { LogOut, UserRound } from 'lucide-react';
import { activeEdition, joinableCollectives } from '../edition/collectives';
import { useIdentity } from '../identity/IdentityProvider';
import { SignInCard } from '../identity/SignInCard';
import { Button, LoadingLine, Page, PageBody, PageHeader, Sections } from '../kit';
import type { PluginContext } from '../registry/types';
import { AccessConsentSection } from './AccessConsentSection';
import { doorHost } from './collectives';
import { CollectivesList } from './CollectivesList';
import { CompanyRoleSection } from './CompanyRoleSection';
import { ConnectedAccounts } from './ConnectedAccounts';
import { IdentityCard } from './IdentityCard';
import { MembershipSection } from './MembershipSection';
import { TamselSection } from './TamselSection';
import './profile.css';

function CollectivesSection() {
  if (joinableCollectives.length < 2) return null;
  return (
    <Sections label="Collectives" lede="One app for every collective you belong to. Each keeps its own look, plugins and sign-in.">
      <CollectivesList />
    </Sections>
  );
}

/** The member's profile: sign-in, identity, membership, Tamsel, collectives, roles and consents. */
export function ProfilePanel({ open, installed, catalogue }: PluginContext) {
  const { identity, restoring, signIn, signOut } = useIdentity();
  const edition = activeEdition;
  const { productName, instance } = edition;
  const host = doorHost(edition);

  if (!identity.signedIn) {
    return (
      <Page>
        <PageHeader icon={UserRound} eyebrow="profile" title={`Sign in to ${productName}`} lede={`Use your passkey at ${host}. Signing in makes you a member of ${instance.name}.`} />
        <PageBody>
          {restoring ? (
            <LoadingLine text="Reading your sign-in on this computer." />
          ) : (
            <SignInCard
              onSignedIn={signIn}
              lede={
                identity.lapsedAs
                  ? `${instance.name} no longer accepts the sign-in this app held for ${identity.lapsedAs}, so it has signed you out here. Your other collectives are not affected.`
                  : undefined
              }
            />
          )}
          <CollectivesSection />
        </PageBody>
      </Page>
    );
  }

  const session = identity.session;
  const plugins = (catalogue ?? []).filter((p) => installed.includes(p.id));
  return (
    <Page>
      <PageHeader
        icon={UserRound}
        eyebrow="profile"
        title="Profile"
        lede="Your own identity. Its key stays on your device and goes with you to every group."
        actions={
          <Button variant="danger" icon={LogOut} onClick={signOut}>
            Sign out
          </Button>
        }
      />
      <PageBody>
        <IdentityCard handle={identity.handle} instanceName={instance.name} />
        <MembershipSection edition={edition} identity={identity} />
        {edition.signIn.claim && session && <TamselSection session={session} />}
        <CollectivesSection />
        {edition.ops && <CompanyRoleSection member={edition.ops.member} open={open} />}
        {session && <AccessConsentSection edition={edition} session={session} plugins={plugins} open={open} />}
        <ConnectedAccounts open={open} />
        {identity.userId && (
          <dl className="profile-facts">
            <dt>member</dt>
            <dd>{identity.userId}</dd>
            <dt>door</dt>
            <dd>{host}</dd>
          </dl>
        )}
      </PageBody>
    </Page>
  );
}
