// One private conversation: its history, the messages arriving, and the
// chat module's composer. Hello lines are the app's own and never shown.
import { ArrowLeft } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button, failureText, LoadingLine, Notice } from '../../../src/plugin-api';
import { Composer } from '../Composer';
import { isHelloLine } from './hello';
import { claimVerified, contactName, inviteState } from './ledger';
import { ContactName } from './ContactList';
import type { PrivateContact, PrivateMessage, Program } from './program';
import type { TrustKeeper } from './trust';

interface Props {
  contact: PrivateContact;
  program: Program;
  keeper: TrustKeeper;
  onMessages(listener: (m: PrivateMessage[]) => void): () => void;
  onBack(): void;
}

/** Adds messages once each, by id, in order of arrival; hello lines left out. */
export function mergeMessages(list: PrivateMessage[], more: PrivateMessage[]): PrivateMessage[] {
  const seen = new Set(list.map((m) => m.id));
  const next = [...list];
  for (const m of more) {
    if (seen.has(m.id) || isHelloLine(m.text)) continue;
    seen.add(m.id);
    next.push(m);
  }
  return next;
}

export function PrivateConversation({ contact, program, keeper, onMessages, onBack }: Props) {
  const [messages, setMessages] = useState<PrivateMessage[] | null>(null);
  const [draft, setDraft] = useState('');
  const [error, setError] = useState<string | null>(null);
  const state = inviteState(keeper.ledger, contact.id);
  const { name } = contactName(keeper.ledger, contact);

  useEffect(() => {
    let gone = false;
    const early: PrivateMessage[] = [];
    const off = onMessages((m) => {
      const mine = m.filter((x) => x.contactId === contact.id);
      if (!mine.length) return;
      setMessages((list) => (list ? mergeMessages(list, mine) : (early.push(...mine), list)));
    });
    program.history(contact.id, 100).then(
      (history) => !gone && setMessages(mergeMessages(mergeMessages([], history), early)),
      (e: unknown) => {
        if (gone) return;
        setMessages([]);
        setError(failureText(e));
      },
    );
    return () => {
      gone = true;
      off();
    };
  }, [contact.id, program, onMessages]);

  const send = async (raw: string) => {
    // Trimmed as the chat composer does, before the check: a leading blank
    // must not carry a hello line past it.
    const text = raw.trim();
    if (!text) return;
    if (isHelloLine(text)) {
      setError("That line can't be sent as a message.");
      return;
    }
    setError(null);
    try {
      const sent = await program.send(contact.id, text);
      setDraft('');
      setMessages((list) => mergeMessages(list ?? [], sent));
    } catch (e) {
      setError(failureText(e));
    }
  };

  return (
    <div className="private-conversation">
      <header className="private-conversation-head">
        <Button variant="quiet" icon={ArrowLeft} onClick={onBack}>
          All conversations
        </Button>
        <h2>
          <ContactName ledger={keeper.ledger} contact={contact} />
        </h2>
        {claimVerified(keeper.ledger, contact.id) && <span className="private-badge">verified invite</span>}
        <p className="chat-faint">{state ?? 'End-to-end encrypted. Kept only on your two computers.'}</p>
      </header>
      <div className="private-messages" aria-live="polite">
        {messages === null ? (
          <LoadingLine text="Loading the conversation" />
        ) : messages.length === 0 ? (
          <p className="chat-faint">No messages yet. Say hello.</p>
        ) : (
          messages.map((m) => (
            <p key={m.id} className="private-message" data-mine={m.mine || undefined}>
              {m.text}
            </p>
          ))
        )}
      </div>
      {error && <Notice tone="danger">{error}</Notice>}
      <Composer name={name} value={draft} onChange={setDraft} onSend={(text) => void send(text)} />
    </div>
  );
}
