// Everyone this member talks to privately, with where each came from.
import { Button, Sections } from '../../../src/plugin-api';
import { contactName, inviteState, type TrustLedger } from './ledger';
import type { PrivateContact } from './program';

export function ContactName({ ledger, contact }: { ledger: TrustLedger; contact: PrivateContact }) {
  const { name, unconfirmed } = contactName(ledger, contact);
  return (
    <>
      {/* Isolated, so whatever direction the name runs in stays inside it. */}
      <bdi>{name}</bdi>
      {unconfirmed && <span className="chat-faint"> (unconfirmed)</span>}
    </>
  );
}

export function ContactList({ contacts, ledger, onOpen }: { contacts: PrivateContact[]; ledger: TrustLedger; onOpen(id: number): void }) {
  return (
    <Sections label="Conversations">
      {contacts.length === 0 ? (
        <p className="chat-faint">No one yet. Invite someone, or join with a link someone gave you.</p>
      ) : (
        <ul className="private-contacts">
          {contacts.map((c) => {
            const state = inviteState(ledger, c.id);
            return (
              <li key={c.id} className="private-contact">
                <div>
                  <span className="private-contact-name">
                    <ContactName ledger={ledger} contact={c} />
                  </span>
                  {state && <p className="chat-faint">{state}</p>}
                </div>
                <Button onClick={() => onOpen(c.id)}>Open</Button>
              </li>
            );
          })}
        </ul>
      )}
    </Sections>
  );
}
