// The "Private chats" side of the chat screen: one-to-one conversations
// through the private-messages program running on this computer.
import { Lock, MessageCircle } from 'lucide-react';
import type { ReactNode } from 'react';
import { activeEdition, Button, Gate, inDesktopShell, Page, PageBody, PageHeader, useIdentity } from '../../src/plugin-api';
import { PrivateBody } from './private/PrivateBody';
import './private/private.css';

interface Props {
  /** The chat module's switch between group rooms and private chats. */
  switcher?: ReactNode;
  open(id: string): void;
}

export function PrivateChats({ switcher, open }: Props) {
  const { identity } = useIdentity();
  const product = activeEdition.productName;
  const lede = `Talk one to one with another member. Messages are end-to-end encrypted, so only the two of you and your devices can read them. ${product}'s relay carries them sealed and never learns who is talking. They are never read into ${product}'s memory, and they never appear in the group rooms.`;

  let body: ReactNode;
  if (!inDesktopShell()) {
    body = <Gate icon={Lock} title="Private chats run in the desktop app" text="Your keys and your conversations are kept on your own computer, which a browser tab can't do." />;
  } else if (!identity.signedIn || !identity.handle) {
    body = (
      <Gate
        icon={Lock}
        title="Sign in first"
        text="The people you invite see who you are by the name you signed in with."
        actions={<Button onClick={() => open('identity')}>Go to Profile</Button>}
      />
    );
  } else {
    body = <PrivateBody handle={identity.handle} />;
  }

  return (
    <Page>
      <PageHeader icon={MessageCircle} eyebrow="chat" title="Private chats" lede={lede} actions={switcher || undefined} />
      <PageBody>{body}</PageBody>
    </Page>
  );
}
