// The conversations once the program runs: check-ins, inviting, joining,
// the list of contacts, or one conversation.
import { useState } from 'react';
import { Button, Gate, LoadingLine, Notice } from '../../../src/plugin-api';
import { CheckInsCard } from './CheckInsCard';
import { ContactList } from './ContactList';
import { InviteCard } from './InviteCard';
import { JoinCard } from './JoinCard';
import { PrivateConversation } from './PrivateConversation';
import { useProgram } from './useProgram';

export function Conversations({ canConnect }: { canConnect: boolean }) {
  const { view, onMessages, retryOpen } = useProgram();
  const [openId, setOpenId] = useState<number | null>(null);

  if (view.state === 'opening') return <LoadingLine text="Opening your conversations" />;
  if (view.state === 'failed')
    return <Gate title={view.error} actions={<Button onClick={retryOpen}>Try again</Button>} />;

  const contact = openId === null ? undefined : view.contacts.find((c) => c.id === openId);
  if (contact)
    return <PrivateConversation contact={contact} program={view.program} keeper={view.keeper} onMessages={onMessages} onBack={() => setOpenId(null)} />;

  return (
    <div className="private-list">
      <CheckInsCard waiting={view.keeper.waiting.size > 0} />
      {view.error && <Notice tone="danger">{view.error}</Notice>}
      {canConnect ? (
        <>
          <InviteCard keeper={view.keeper} />
          <JoinCard keeper={view.keeper} />
        </>
      ) : (
        <Notice>This copy of the app can't start new conversations, so inviting and joining are off. Update the app to use them.</Notice>
      )}
      <ContactList contacts={view.contacts} ledger={view.keeper.ledger} onOpen={setOpenId} />
    </div>
  );
}
