// The open conversation: its header (name, notifications, the call slot),
// the call area under it, its messages and the composer. The room is marked read while it is seen.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ArrowLeft } from 'lucide-react';
import { Button, Notice } from '../../src/plugin-api';
import { markRead, roomCandidates, send, setDraft } from './actions';
import { windowInView } from './alerts';
import { HISTORY_FAILED, HISTORY_WORDS, SENDING_WORDS } from './connection';
import { chat } from './controller';
import { Composer } from './Composer';
import { LevelChoice } from './LevelChoice';
import { MessageList, scrollForKey } from './MessageList';
import { useChat } from './useChat';

const readOlder = () => void chat.readOlder();
const following = (on: boolean) => {
  chat.following = on;
};

interface Props {
  callSlot?: ReactNode;
  callArea?: ReactNode;
  /** In a narrow window the rooms and people are a view of their own: this goes back to it. */
  onRooms?(): void;
}

export function Conversation({ callSlot, callArea, onRooms }: Props) {
  const state = useChat();
  const [error, setError] = useState('');
  const roomId = state.openRoomId;
  const room = state.rooms.find((r) => r.id === roomId);
  const personId = roomId ? state.direct.get(roomId) : undefined;
  const person = state.people.find((p) => p.userId === personId);
  const name = room?.name ?? person?.name ?? (roomId ? roomId : null);

  const seen = useCallback(() => {
    if (chat.conversationShown && windowInView()) void markRead(chat);
  }, []);

  // Before any effect of the message list, so the first layout already counts as seen.
  useLayoutEffect(() => {
    chat.conversationShown = true;
    return () => {
      chat.conversationShown = false;
    };
  }, []);

  useEffect(() => {
    window.addEventListener('focus', seen);
    document.addEventListener('visibilitychange', seen);
    return () => {
      window.removeEventListener('focus', seen);
      document.removeEventListener('visibilitychange', seen);
    };
  }, [seen]);

  useEffect(() => setError(''), [roomId]);

  // The page keys in the composer scroll the conversation, as they would in the list itself.
  const list = useRef<HTMLDivElement | null>(null);
  const onPageKey = useCallback((key: string) => scrollForKey(list.current, key, true), []);

  const draft = roomId ? state.drafts[roomId] ?? '' : '';
  const onChange = useCallback((text: string) => roomId && setDraft(chat, roomId, text), [roomId]);
  const onSend = useCallback((text: string) => {
    setError('');
    void send(chat, text).then((e) => e && setError(e));
  }, []);
  // Sorting a large room's members by name is costly: only when they change, not on every message.
  const candidates = useMemo(() => roomCandidates(chat.client, roomId), [roomId, state.people, state.openRoomState]);
  return (
    <section className="chat-conversation" aria-label={name ?? 'Conversation'}>
      {roomId && (
        <header className="chat-room-header">
          {onRooms && (
            <Button variant="quiet" className="chat-to-rooms" icon={ArrowLeft} onClick={onRooms}>
              Rooms
            </Button>
          )}
          <h2>{name}</h2>
          <div className="chat-room-tools">
            {room && !room.invited && <LevelChoice room={room} />}
            {callSlot}
          </div>
        </header>
      )}
      {callArea}
      {state.history === 'failed' && (
        <Notice tone="danger">
          {state.historyTrouble ? HISTORY_WORDS[state.historyTrouble] : HISTORY_FAILED} <Button onClick={readOlder}>Try again</Button>
        </Notice>
      )}
      <MessageList
        roomId={roomId}
        messages={state.messages}
        history={state.history}
        onLaidOut={seen}
        onNearStart={readOlder}
        onFollowing={following}
        listRef={list}
      />
      {error && <Notice tone="danger">{error}</Notice>}
      {state.sending && <Notice>{SENDING_WORDS[state.sending]}</Notice>}
      <Composer name={roomId ? name : null} value={draft} candidates={candidates} onChange={onChange} onSend={onSend} onPageKey={onPageKey} />
    </section>
  );
}
