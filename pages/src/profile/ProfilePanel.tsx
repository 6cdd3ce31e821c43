import { LogOut, UserRound } from 'lucide-react';
import { activeEdition } from '../edition/collectives';
import { useIdentity } from '../identity/IdentityProvider';
import { approveHost, SignInCard } from '../identity/SignInCard';
import { Button, Page, PageBody, PageHeader } from '../kit';

export function ProfilePanel() {
  const { identity, signIn, signOut } = useIdentity();
  const { productName, instance } = activeEdition;

  if (!identity.signedIn) {
    return (
      <Page>
        <PageHeader
          icon={UserRound}
          eyebrow="profile"
          title={`Sign in to ${productName}`}
          lede={`Use your passkey at ${approveHost()}. Signing in makes you a member of ${instance.name}.`}
        />
        <PageBody>
          <SignInCard
            onSignedIn={signIn}
            lede={
              identity.lapsedAs
                ? `${instance.name} no longer accepts the sign-in this app held for ${identity.lapsedAs}, so it has signed you out here. Your other collectives are not affected.`
                : undefined
            }
          />
        </PageBody>
      </Page>
    );
  }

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
    </Page>
  );
}
