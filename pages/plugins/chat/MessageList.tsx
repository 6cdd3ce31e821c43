// The conversation's messages: a line for each day, messages of one person in
// a row grouped, mentions highlighted, and the list kept at its end. Only the
// rows in view and a margin around them are in the document (spacers stand in
// for the rest), so a room that keeps talking doesn't grow the page; scrolling
// near the top asks for older messages.
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Button, readDate, showDate } from '../../src/plugin-api';
import type { History } from './controller';
import { highlightMentions } from './mentions';
import { dayKey, groupedWithPrevious, shouldFollow, type ChatMessage } from './messages';
import { localPart } from './model';
import { OVERSCAN, ROW_ESTIMATE, rowWindow } from './virtual';

// A server's timestamp is outside data: one that can't be read shows as unknown.
const dayLine = (ts: number) => showDate(ts, { day: 'numeric', month: 'long', year: 'numeric' });
const time = (ts: number) => showDate(ts, { hour: '2-digit', minute: '2-digit' });

function Body({ message }: { message: ChatMessage }) {
  const pieces = highlightMentions(message.body, message.mentions.map((m) => m.name));
  return (
    <p className="chat-body">
      {pieces.map((p, i) => (p.mention ? <mark key={i} className="chat-mention">{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </p>
  );
}

// A row is drawn again only when its message, its day line or its grouping changes.
const Row = memo(function Row({ message: m, newDay, grouped }: { message: ChatMessage; newDay: boolean; grouped: boolean }) {
  const who = m.mine ? 'You' : m.name && m.name !== m.sender ? m.name : localPart(m.sender);
  return (
    <div data-message-id={m.id}>
      {newDay && <p className="chat-day">{dayLine(m.ts)}</p>}
      <article className="chat-message" data-grouped={grouped || undefined} data-for-me={m.forMe || undefined} data-pending={m.pending || undefined}>
        {!grouped && (
          <header>
            <span className="chat-initial" aria-hidden>{who.slice(0, 1).toUpperCase()}</span>
            <strong>{who}</strong>
            <time dateTime={readDate(m.ts)?.toISOString()}>{time(m.ts)}</time>
          </header>
        )}
        {m.answers && <p className="chat-faint chat-answers">In reply to {m.answers.name}</p>}
        <Body message={m} />
        {m.edited && <span className="chat-faint chat-edited">Edited</span>}
        {m.pending && <span className="chat-faint">Sending…</span>}
      </article>
    </div>
  );
});

interface Props {
  roomId: string | null;
  messages: ChatMessage[];
  /** Whether older messages can still be read back. */
  history?: History;
  onLaidOut(): void;
  /** The member scrolled near the first message held: read further back. */
  onNearStart?(): void;
  /** Whether the list is at its end (kept there as messages come) or the member is reading back. */
  onFollowing?(following: boolean): void;
  /** Holds the scrolling list, for keys pressed elsewhere (the composer's page keys). */
  listRef?: { current: HTMLDivElement | null };
}

// What the keys scroll the list by: a line, or a view less a line so the reader keeps their place.
const LINE = 40;
const steps: Record<string, (view: number) => number> = {
  ArrowUp: () => -LINE,
  ArrowDown: () => LINE,
  PageUp: (view) => -Math.max(LINE, view - LINE),
  PageDown: (view) => Math.max(LINE, view - LINE),
};

/** Scrolls the message list for a key (arrows, page keys); answers whether the key was one of those. */
export function scrollForKey(list: HTMLElement | null, key: string, pagesOnly = false): boolean {
  const step = steps[key];
  if (!list || !step || (pagesOnly && !key.startsWith('Page'))) return false;
  list.scrollTop += step(list.clientHeight);
  return true;
}

const rowsOf = (el: HTMLElement) => [...el.querySelectorAll<HTMLElement>('[data-message-id]')];
/** A row's top within the scrolled content, whatever stands above it. */
const topIn = (el: HTMLElement, row: HTMLElement) => row.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop;

export function MessageList({ roomId, messages, history = 'start', onLaidOut, onNearStart, onFollowing, listRef }: Props) {
  const list = useRef<HTMLDivElement | null>(null);
  const heights = useRef(new Map<string, number>());
  const following = useRef(true);
  // The first row in view and how far below the view's top it stood, kept there as rows come and go above it.
  const anchor = useRef<{ id: string; offset: number } | null>(null);
  const lastId = useRef<string | null>(null);
  const lastRoom = useRef<string | null>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [, setMeasured] = useState(0);
  const [behind, setBehind] = useState(false);

  const follow = (on: boolean) => {
    if (following.current === on) return;
    following.current = on;
    onFollowing?.(on);
  };

  const last = messages.at(-1);
  const roomChanged = lastRoom.current !== roomId;
  // The user's own message replacing its local echo is not a new one.
  const arriving = !!last && last.id !== lastId.current && !(last.txnId && lastId.current?.endsWith(`:${last.txnId}`));
  const toEnd = roomChanged || following.current || (arriving && last.mine);
  const shown = rowWindow(
    messages.map((m) => heights.current.get(m.id) ?? ROW_ESTIMATE),
    view.top,
    view.height,
    toEnd,
  );

  const toLatest = () => {
    const el = list.current;
    follow(true);
    anchor.current = null;
    if (el) el.scrollTop = el.scrollHeight;
    setBehind(false);
  };

  useLayoutEffect(() => {
    const el = list.current;
    lastRoom.current = roomId;
    lastId.current = last?.id ?? null;
    if (!el) return;
    let changed = false;
    for (const row of rowsOf(el)) {
      const id = row.dataset.messageId!;
      const h = row.offsetHeight;
      if (h > 0 && heights.current.get(id) !== h) {
        heights.current.set(id, h);
        changed = true;
      }
    }
    if (heights.current.size > 2 * messages.length + 200) {
      const kept = new Set(messages.map((m) => m.id));
      for (const id of heights.current.keys()) if (!kept.has(id)) heights.current.delete(id);
    }
    if (toEnd) {
      if (roomChanged || arriving) anchor.current = null;
      follow(true);
      el.scrollTop = el.scrollHeight;
      if (roomChanged) setBehind(false);
    } else {
      const held = anchor.current && rowsOf(el).find((r) => r.dataset.messageId === anchor.current!.id);
      if (held) {
        const want = topIn(el, held) - anchor.current!.offset;
        if (Math.abs(el.scrollTop - want) >= 1) el.scrollTop = want;
      }
      if (arriving) setBehind(true);
    }
    if (el.clientHeight !== view.height) setView({ top: el.scrollTop, height: el.clientHeight });
    // Kept at the end the measured heights only move rows out of sight: they count from the next drawing.
    if (changed && !toEnd) setMeasured((n) => n + 1);
    if (history === 'more' && el.scrollTop < OVERSCAN) onNearStart?.();
  });

  useEffect(() => {
    if (list.current) onLaidOut();
  }, [roomId, messages, onLaidOut]);

  // A window made smaller or larger keeps the list where it was: at its end while following.
  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => {
      if (following.current) el.scrollTop = el.scrollHeight;
      setView((v) => (v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, [roomId]);

  // Shown again, the list opens at its end: the history read back meanwhile may be cut as usual.
  useEffect(() => () => onFollowing?.(true), [onFollowing]);

  const onScroll = () => {
    const el = list.current;
    if (!el) return;
    const distance = el.scrollHeight - el.scrollTop - el.clientHeight;
    const atEnd = shouldFollow(distance, false);
    const kept = atEnd && following.current && el.clientHeight === view.height;
    follow(atEnd);
    if (atEnd) {
      anchor.current = null;
      setBehind(false);
    } else {
      const first = rowsOf(el).find((r) => topIn(el, r) + r.offsetHeight > el.scrollTop);
      anchor.current = first ? { id: first.dataset.messageId!, offset: topIn(el, first) - el.scrollTop } : null;
    }
    // At the end the rows drawn don't depend on where the view stands.
    if (!kept) setView({ top: el.scrollTop, height: el.clientHeight });
  };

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
        ref={(el) => {
          list.current = el;
          if (listRef) listRef.current = el;
        }}
        role="region"
        aria-label="Messages"
        tabIndex={0}
        onScroll={onScroll}
        onKeyDown={(e) => {
          if (e.target === e.currentTarget && !e.altKey && !e.ctrlKey && !e.metaKey && scrollForKey(e.currentTarget, e.key)) e.preventDefault();
        }}
      >
        {messages.length === 0 && history === 'start' && (
          <div className="chat-empty">
            <h2>Start the conversation</h2>
            <p>No messages here yet. Say hello.</p>
          </div>
        )}
        <div style={{ height: shown.before }} aria-hidden />
        {messages.slice(shown.start, shown.end).map((m, i) => {
          const previous = messages[shown.start + i - 1];
          const newDay = !previous || dayKey(previous.ts) !== dayKey(m.ts);
          return <Row key={m.id} message={m} newDay={newDay} grouped={!newDay && groupedWithPrevious(previous, m)} />;
        })}
        <div style={{ height: shown.after }} aria-hidden />
      </div>
      {behind && (
        <Button className="chat-latest" onClick={toLatest}>
          Latest messages
        </Button>
      )}
    </div>
  );
}
