// The side of the chat screen: search, a new conversation by address, the
// rooms, the people, and the way to the chat settings.
import { AtSign, BellOff, Settings } from 'lucide-react';
import { memo, useState } from 'react';
import { Button, Notice } from '../../src/plugin-api';
import { joinRoom, openPerson, startConversation } from './actions';
import { chat } from './controller';
import { serverOf, type ChatPerson, type ChatRoom } from './model';
import { useChat } from './useChat';

const matches = (query: string, ...texts: string[]) => texts.some((t) => t.toLowerCase().includes(query));

// Rows are memoised: a change redraws only the rows it touches, not every person of a large room.
const RoomItem = memo(function RoomItem({ room, open, onError }: { room: ChatRoom; open: boolean; onError(text: string): void }) {
  if (room.invited) {
    return (
      <li className="chat-item">
        <span className="chat-item-name">{room.name}</span>
        <Button size="sm" onClick={async () => onError(await joinRoom(chat, room.id))}>
          Join
        </Button>
      </li>
    );
  }
  return (
    <li>
      <button type="button" className="chat-item" aria-current={open || undefined} onClick={() => chat.openRoom(room.id)}>
        <span className="chat-item-name">{room.name}</span>
        {room.level === 'off' && <BellOff size={12} aria-label="Notifications off" />}
        {room.level === 'mentions' && <AtSign size={12} aria-label="Mentions only" />}
        {room.unread > 0 && (
          <span className="chat-count" data-mention={room.mentions > 0 || undefined}>
            {room.mentions > 0 ? `@${room.unread}` : room.unread}
          </span>
        )}
      </button>
    </li>
  );
});

const PersonItem = memo(function PersonItem({ person, open, opening, onError }: { person: ChatPerson; open: boolean; opening: boolean; onError(text: string): void }) {
  return (
    <li>
      <button type="button" className="chat-item" aria-current={open || undefined} onClick={async () => onError(await openPerson(chat, person))}>
        <span className="chat-item-name" title={person.userId}>{person.name}</span>
        {opening ? (
          <span className="chat-faint">opening</span>
        ) : person.invited ? (
          <span className="chat-faint">wants to talk</span>
        ) : (
          person.unread > 0 && <span className="chat-count">{person.unread}</span>
        )}
      </button>
    </li>
  );
});

export function SideList({ onSettings }: { onSettings(): void }) {
  const state = useChat();
  const [query, setQuery] = useState('');
  const [address, setAddress] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const q = query.trim().toLowerCase();
  const rooms = q ? state.rooms.filter((r) => matches(q, r.name)) : state.rooms;
  const people = q ? state.people.filter((p) => matches(q, p.name, p.userId)) : state.people;
  const nothing = q && !rooms.length && !people.length;

  return (
    <nav className="chat-side" aria-label="Conversations">
      <input className="kit-input" type="search" placeholder="Find a person or room" aria-label="Find a person or room" value={query} onChange={(e) => setQuery(e.target.value)} />
      <form
        className="chat-address"
        onSubmit={async (e) => {
          e.preventDefault();
          setBusy(true);
          const failed = await startConversation(chat, address.trim());
          setBusy(false);
          setError(failed);
          if (!failed) setAddress('');
        }}
      >
        <input className="kit-input" aria-label="Start a conversation with a Matrix address" placeholder={`Message @alice:${serverOf(state.userId)}`} value={address} onChange={(e) => setAddress(e.target.value)} />
        <Button type="submit" busy={busy} disabled={!address.trim()}>
          Start
        </Button>
      </form>
      {error && <Notice tone="danger">{error}</Notice>}
      {nothing ? (
        <p className="chat-faint">Nobody and no room matches that.</p>
      ) : (
        <>
          <h3 className="chat-side-label">Rooms</h3>
          {rooms.length ? (
            <ul className="chat-list">
              {rooms.map((r) => <RoomItem key={r.id} room={r} open={r.id === state.openRoomId} onError={setError} />)}
            </ul>
          ) : (
            <p className="chat-faint">No rooms yet.</p>
          )}
          <h3 className="chat-side-label">People</h3>
          {people.length ? (
            <ul className="chat-list">
              {people.map((p) => (
                <PersonItem key={p.userId} person={p} open={!!p.roomId && p.roomId === state.openRoomId} opening={state.opening === p.userId} onError={setError} />
              ))}
            </ul>
          ) : (
            <p className="chat-faint">Nobody else here yet.</p>
          )}
        </>
      )}
      <Button variant="quiet" icon={Settings} onClick={onSettings}>
        Chat settings
      </Button>
    </nav>
  );
}
