// The conversations once the program runs: check-ins, inviting, joining,
// the list of contacts, or one conversation.
import { useState } from 'react';
import { Button, Details, Gate, LoadingLine, Notice, failureParts } from '../../../src/plugin-api';
import { CheckInsCard } from './CheckInsCard';
import { ContactList } from './ContactList';
import { InviteCard } from './InviteCard';
import { JoinCard } from './JoinCard';
import { PrivateConversation } from './PrivateConversation';
import { useProgram } from './useProgram';

export const OPEN_FAILED_TITLE = "Your conversations couldn't be opened";
const OPEN_FAILED_TEXT = "The messaging program on this computer didn't answer as it should. Try again in a moment.";

export function Conversations({ canConnect }: { canConnect: boolean }) {
  const { view, onMessages, retryOpen } = useProgram();
  const [openId, setOpenId] = useState<number | null>(null);

  if (view.state === 'opening') return <LoadingLine text="Opening your conversations" />;
  if (view.state === 'failed') {
    // The program's or the socket's own words ("timeout: /user") never lead.
    const { lead, details } = failureParts(view.error, OPEN_FAILED_TEXT);
    return (
      <Gate
        title={OPEN_FAILED_TITLE}
        text={lead}
        actions={
          <>
            <Button onClick={retryOpen}>Try again</Button>
            <Details text={details} />
          </>
        }
      />
    );
  }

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
