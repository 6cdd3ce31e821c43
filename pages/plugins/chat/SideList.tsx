// The side of the chat screen: search, a new conversation by address, the
// rooms, the people, and the way to the chat settings. An account can be in a
// thousand rooms with thousands of people: the rooms and people are one list of
// which only the rows in view (and a margin) are in the document. The arrow
// keys, Home, End and the page keys move through every row, drawing the one
// they reach, and the search looks through every room and person.
import { AtSign, BellOff, Settings } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { Button, Notice } from '../../src/plugin-api';
import { joinRoom, openPerson, startConversation } from './actions';
import { chat } from './controller';
import { serverOf, type ChatPerson, type ChatRoom } from './model';
import { useChatPart } from './useChat';
import { rowOffsets, rowWindow, scrollToShow } from './virtual';

const matches = (query: string, ...texts: string[]) => texts.some((t) => t.toLowerCase().includes(query));

export type SideRow =
  | { kind: 'label'; key: string; text: string }
  | { kind: 'note'; key: string; text: string }
  | { kind: 'room'; key: string; room: ChatRoom }
  | { kind: 'person'; key: string; person: ChatPerson };

/** The rows of the list: each section's label, then its entries or the words for none
 * (rooms still coming in are not none; a search that found none says so). */
export function sideRows(rooms: ChatRoom[], people: ChatPerson[], coming = false, searched = false): SideRow[] {
  const none = coming ? 'Your rooms are still coming in.' : searched ? 'No room matches that.' : 'No rooms yet.';
  return [
    { kind: 'label', key: 'rooms', text: 'Rooms' },
    ...(rooms.length ? rooms.map((room): SideRow => ({ kind: 'room', key: `r${room.id}`, room })) : [{ kind: 'note' as const, key: 'no-rooms', text: none }]),
    { kind: 'label', key: 'people', text: 'People' },
    ...(people.length ? people.map((person): SideRow => ({ kind: 'person', key: `p${person.userId}`, person })) : [{ kind: 'note' as const, key: 'no-people', text: searched ? 'Nobody matches that.' : 'Nobody else here yet.' }]),
  ];
}

// Rows of one kind are all one height (names are cut to one line): one measured row of a kind places them all.
type Shape = 'label' | 'note' | 'room' | 'invite' | 'person';
const shapeOf = (row: SideRow): Shape => (row.kind === 'room' && row.room.invited ? 'invite' : row.kind);
const ESTIMATE: Record<Shape, number> = { label: 30, note: 24, room: 34, invite: 40, person: 34 };
const canFocus = (row: SideRow | undefined) => row?.kind === 'room' || row?.kind === 'person';

interface ItemProps {
  tabIndex: number;
  onError(text: string): void;
}

// Rows are memoised: a change redraws only the rows it touches.
const RoomItem = memo(function RoomItem({ room, open, tabIndex, onError }: ItemProps & { room: ChatRoom; open: boolean }) {
  if (room.invited) {
    return (
      <div className="chat-item">
        <span className="chat-item-name">{room.name}</span>
        <Button size="sm" tabIndex={tabIndex} onClick={async () => onError(await joinRoom(chat, room.id))}>
          Join
        </Button>
      </div>
    );
  }
  return (
    <button type="button" className="chat-item" tabIndex={tabIndex} aria-current={open || undefined} onClick={() => chat.openRoom(room.id)}>
      <span className="chat-item-name">{room.name}</span>
      {room.level === 'off' && <BellOff size={12} aria-label="Notifications off" />}
      {room.level === 'mentions' && <AtSign size={12} aria-label="Mentions only" />}
      {room.unread > 0 && (
        <span className="chat-count" data-mention={room.mentions > 0 || undefined}>
          {room.mentions > 0 ? `@${room.unread}` : room.unread}
        </span>
      )}
    </button>
  );
});

const PersonItem = memo(function PersonItem({ person, open, opening, tabIndex, onError }: ItemProps & { person: ChatPerson; open: boolean; opening: boolean }) {
  return (
    <button type="button" className="chat-item" tabIndex={tabIndex} aria-current={open || undefined} onClick={async () => onError(await openPerson(chat, person))}>
      <span className="chat-item-name" title={person.userId}>{person.name}</span>
      {opening ? (
        <span className="chat-faint">opening</span>
      ) : person.invited ? (
        <span className="chat-faint">wants to talk</span>
      ) : (
        person.unread > 0 && <span className="chat-count">{person.unread}</span>
      )}
    </button>
  );
});

/** The row the keyboard stops on `step` rows from `from` (the next that can take the focus), else the last one there is that way; -1 for none. */
function nextStop(rows: SideRow[], from: number, step: number): number {
  const direction = Math.sign(step);
  let found = -1;
  for (let i = from + direction; i >= 0 && i < rows.length; i += direction) {
    if (!canFocus(rows[i])) continue;
    found = i;
    if (Math.abs(i - from) >= Math.abs(step)) break;
  }
  return found;
}

function Rows({ rows, query, onError }: { rows: SideRow[]; query: string; onError(text: string): void }) {
  const openRoomId = useChatPart('openRoomId');
  const opening = useChatPart('opening');
  const connection = useChatPart('connection');
  const roomsComing = useChatPart('roomsComing');
  const scroller = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<Shape, number>());
  const [view, setView] = useState({ top: 0, height: 0 });
  const [, setMeasured] = useState(0);
  // The row the keyboard stands on, by key, so it stays put as rows come and go around it.
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const focusNext = useRef<string | null>(null);

  const sizes = rows.map((r) => heights.current.get(shapeOf(r)) ?? ESTIMATE[shapeOf(r)]);
  const shown = rowWindow(sizes, view.top, view.height, false);
  const active = useMemo(() => (activeKey === null ? -1 : rows.findIndex((r) => r.key === activeKey)), [rows, activeKey]);
  // Tab comes into the list at the row the keyboard stood on, else at the first row drawn.
  let tabStop = active >= shown.start && active < shown.end ? active : -1;
  if (tabStop < 0) tabStop = nextStop(rows, shown.start - 1, 1);
  const peopleAt = rows.findIndex((r) => r.key === 'people');

  // A new search starts at the top.
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    setView((v) => ({ ...v, top: 0 }));
  }, [query]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    // The tallest drawn row of each kind stands for it, so rows a pixel apart never make the measure swing between them.
    const tallest = new Map<Shape, number>();
    for (const row of el.querySelectorAll<HTMLElement>('[data-shape]')) {
      const shape = row.dataset.shape as Shape;
      tallest.set(shape, Math.max(tallest.get(shape) ?? 0, row.offsetHeight));
    }
    let changed = false;
    for (const [shape, h] of tallest) {
      if (h > 0 && heights.current.get(shape) !== h) {
        heights.current.set(shape, h);
        changed = true;
      }
    }
    if (changed) setMeasured((n) => n + 1);
    if (el.clientHeight !== view.height) setView({ top: el.scrollTop, height: el.clientHeight });
    if (focusNext.current !== null) {
      const wanted = [...el.querySelectorAll<HTMLElement>('[data-key]')].find((r) => r.dataset.key === focusNext.current);
      const target = wanted?.querySelector<HTMLElement>('button');
      if (target) {
        focusNext.current = null;
        target.focus({ preventScroll: true });
      }
    }
  });

  // The people are read from every room once they are looked at: scrolled to, or searched. While the
  // rooms still come in, the list is short and the people stand in view without being looked at.
  useEffect(() => {
    if (query || (!roomsComing && peopleAt >= 0 && shown.end > peopleAt)) chat.wantPeople();
  }, [query, peopleAt, shown.end, connection, roomsComing]);

  const moveTo = (index: number) => {
    const el = scroller.current;
    const row = rows[index];
    if (!el || !row) return;
    const offsets = rowOffsets(sizes);
    const top = scrollToShow(view.top, view.height, offsets[index], offsets[index + 1]);
    el.scrollTop = top;
    focusNext.current = row.key;
    setActiveKey(row.key);
    setView({ top, height: el.clientHeight });
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const at = rows.findIndex((r) => r.key === (e.target as HTMLElement).closest<HTMLElement>('[data-key]')?.dataset.key);
    const page = Math.max(1, Math.floor(view.height / (heights.current.get('room') ?? ESTIMATE.room)) - 1);
    const moves: Record<string, () => number> = {
      ArrowDown: () => nextStop(rows, at, 1),
      ArrowUp: () => nextStop(rows, at, -1),
      PageDown: () => nextStop(rows, at, page),
      PageUp: () => nextStop(rows, at, -page),
      Home: () => nextStop(rows, -1, 1),
      End: () => nextStop(rows, rows.length, -1),
    };
    const to = moves[e.key]?.();
    if (to === undefined) return;
    e.preventDefault();
    if (to >= 0) moveTo(to);
  };

  return (
    <div
      className="chat-side-rows"
      ref={scroller}
      onKeyDown={onKeyDown}
      onFocus={(e) => setActiveKey(e.target.closest<HTMLElement>('[data-key]')?.dataset.key ?? null)}
      onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
    >
      <div style={{ height: shown.before }} aria-hidden />
      {rows.slice(shown.start, shown.end).map((row, i) => {
        const index = shown.start + i;
        const tabIndex = index === tabStop ? 0 : -1;
        return (
          <div key={row.key} className="chat-row" data-key={row.key} data-shape={shapeOf(row)}>
            {row.kind === 'label' ? (
              <h3 className="chat-side-label">{row.text}</h3>
            ) : row.kind === 'note' ? (
              <p className="chat-faint">{row.text}</p>
            ) : row.kind === 'room' ? (
              <RoomItem room={row.room} open={row.room.id === openRoomId} tabIndex={tabIndex} onError={onError} />
            ) : (
              <PersonItem
                person={row.person}
                open={!!row.person.roomId && row.person.roomId === openRoomId}
                opening={opening === row.person.userId}
                tabIndex={tabIndex}
                onError={onError}
              />
            )}
          </div>
        );
      })}
      <div style={{ height: shown.after }} aria-hidden />
    </div>
  );
}

interface FieldsProps {
  query: string;
  userId: string | null;
  list: RefObject<HTMLElement | null>;
  onQuery(text: string): void;
  onError(text: string): void;
}

/** The search and a new conversation by address: drawn again when their own words change, not with each message. */
const SideFields = memo(function SideFields({ query, userId, list, onQuery, onError }: FieldsProps) {
  const [address, setAddress] = useState('');
  const [busy, setBusy] = useState(false);
  return (
    <div className="chat-side-fields">
      <input
        className="kit-input"
        type="search"
        placeholder="Find a person or room"
        aria-label="Find a person or room"
        value={query}
        onChange={(e) => onQuery(e.target.value)}
        onKeyDown={(e) => {
          // Down from the search goes to the first room or person found.
          if (e.key !== 'ArrowDown') return;
          e.preventDefault();
          list.current?.querySelector<HTMLElement>('.chat-side-rows [tabindex="0"]')?.focus();
        }}
      />
      <form
        className="chat-address"
        onSubmit={async (e) => {
          e.preventDefault();
          setBusy(true);
          const failed = await startConversation(chat, address.trim());
          setBusy(false);
          onError(failed);
          if (!failed) setAddress('');
        }}
      >
        <input className="kit-input" aria-label="Start a conversation with a Matrix address" placeholder={`Message @alice:${serverOf(userId)}`} value={address} onChange={(e) => setAddress(e.target.value)} />
        <Button type="submit" busy={busy} disabled={!address.trim()}>
          Start
        </Button>
      </form>
    </div>
  );
});

const counted = new Intl.NumberFormat('en-GB');

/**
 * What the search says while the first sync's rooms are still coming in.
 * Once the whole first sync is in (how many there are is known), every room
 * is listed, though not every room's people yet.
 */
export function comingWords(count: { have: number; of: number | null } | null, found: boolean): string {
  const so = count ? ` (${counted.format(count.have)}${count.of ? ` of ${counted.format(count.of)}` : ' so far'})` : '';
  if (!found) return `Nothing matches yet. Your rooms are still coming in${so}.`;
  return count?.of ? `Your rooms are still coming in${so}.` : `Your rooms are still coming in${so}: more may match.`;
}

export function SideList({ onSettings }: { onSettings(): void }) {
  const rooms = useChatPart('rooms');
  const people = useChatPart('people');
  const userId = useChatPart('userId');
  const coming = useChatPart('roomsComing');
  const count = useChatPart('roomsCount');
  const [query, setQuery] = useState('');
  const [error, setError] = useState('');
  const q = query.trim().toLowerCase();
  const rows = useMemo(() => {
    const foundRooms = q ? rooms.filter((r) => matches(q, r.name)) : rooms;
    const foundPeople = q ? people.filter((p) => matches(q, p.name, p.userId)) : people;
    return q && !foundRooms.length && !foundPeople.length ? null : sideRows(foundRooms, foundPeople, coming, !!q);
  }, [q, rooms, people, coming]);
  const list = useRef<HTMLElement>(null);

  return (
    <nav className="chat-side" aria-label="Conversations" ref={list}>
      <SideFields query={query} userId={userId} list={list} onQuery={setQuery} onError={setError} />
      {error && <Notice tone="danger">{error}</Notice>}
      {q && coming && (
        <p className="chat-faint chat-coming" role="status">
          {comingWords(count, !!rows)}
        </p>
      )}
      {rows ? <Rows rows={rows} query={q} onError={setError} /> : !coming && <p className="chat-faint">Nobody and no room matches that.</p>}
      <Button variant="quiet" icon={Settings} onClick={onSettings}>
        Chat settings
      </Button>
    </nav>
  );
}
