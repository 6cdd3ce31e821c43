// The conversation's messages: a line for each day, messages of one person in
// a row grouped, mentions highlighted, and the list kept at its end.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Button } from '../../src/plugin-api';
import { highlightMentions } from './mentions';
import { dayKey, groupedWithPrevious, shouldFollow, type ChatMessage } from './messages';
import { localPart } from './model';

const dayLine = (ts: number) => new Date(ts).toLocaleDateString('en-GB', { day: 'numeric', month: 'long', year: 'numeric' });
const time = (ts: number) => new Date(ts).toLocaleTimeString('en-GB', { hour: '2-digit', minute: '2-digit' });

function Body({ message }: { message: ChatMessage }) {
  const pieces = highlightMentions(message.body, message.mentions.map((m) => m.name));
  return (
    <p className="chat-body">
      {pieces.map((p, i) => (p.mention ? <mark key={i} className="chat-mention">{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </p>
  );
}

interface Props {
  roomId: string | null;
  messages: ChatMessage[];
  onLaidOut(): void;
}

export function MessageList({ roomId, messages, onLaidOut }: Props) {
  const list = useRef<HTMLDivElement>(null);
  const [behind, setBehind] = useState(false);
  const lastId = useRef<string | null>(null);
  const lastRoom = useRef<string | null>(null);

  const toEnd = () => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
    setBehind(false);
  };

  useLayoutEffect(() => {
    const el = list.current;
    const last = messages.at(-1);
    if (!el) return;
    if (lastRoom.current !== roomId) {
      lastRoom.current = roomId;
      toEnd();
    } else if (last && last.id !== lastId.current && !(last.txnId && lastId.current?.endsWith(`:${last.txnId}`))) {
      const distance = el.scrollHeight - el.scrollTop - el.clientHeight;
      if (shouldFollow(distance, last.mine)) toEnd();
      else setBehind(true);
    }
    lastId.current = last?.id ?? null;
  }, [roomId, messages]);

  useEffect(() => {
    if (list.current) onLaidOut();
  }, [roomId, messages, onLaidOut]);

  if (!roomId) {
    return (
      <div className="chat-empty">
        <h2>Choose a room</h2>
        <p>Your conversations appear here.</p>
      </div>
    );
  }
  return (
    <div className="chat-messages-wrap">
      <div
        className="chat-messages"
        ref={list}
        onScroll={(e) => {
          const el = e.currentTarget;
          if (el.scrollHeight - el.scrollTop - el.clientHeight <= 64) setBehind(false);
        }}
      >
        {messages.length === 0 && (
          <div className="chat-empty">
            <h2>Start the conversation</h2>
            <p>No messages here yet. Say hello.</p>
          </div>
        )}
        {messages.map((m, i) => {
          const previous = messages[i - 1];
          const newDay = !previous || dayKey(previous.ts) !== dayKey(m.ts);
          const grouped = !newDay && groupedWithPrevious(previous, m);
          const who = m.mine ? 'You' : m.name && m.name !== m.sender ? m.name : localPart(m.sender);
          return (
            <div key={m.id} data-message-id={m.id}>
              {newDay && <p className="chat-day">{dayLine(m.ts)}</p>}
              <article className="chat-message" data-grouped={grouped || undefined} data-for-me={m.forMe || undefined} data-pending={m.pending || undefined}>
                {!grouped && (
                  <header>
                    <span className="chat-initial" aria-hidden>{who.slice(0, 1).toUpperCase()}</span>
                    <strong>{who}</strong>
                    <time dateTime={new Date(m.ts).toISOString()}>{time(m.ts)}</time>
                  </header>
                )}
                <Body message={m} />
                {m.pending && <span className="chat-faint">Sending…</span>}
              </article>
            </div>
          );
        })}
      </div>
      {behind && (
        <Button className="chat-latest" onClick={toEnd}>
          Latest messages
        </Button>
      )}
    </div>
  );
}
