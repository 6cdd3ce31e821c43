// The chat screen. Loaded as its own chunk when first shown; the Matrix
// library follows only when chat connects.
import { MessageCircle } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { activeEdition, Button, Details, Gate, groupWord, instance, LoadingLine, Notice, Page, PageBody, PageHeader, SignInCard, useIdentity, useSlowNotice, type PluginContext } from '../../src/plugin-api';
import { CallArea } from './calls/CallArea';
import { CallSlot } from './calls/CallSlot';
import { calls } from './calls/controller';
import { Recordings } from './calls/Recordings';
import { RingNotice } from './calls/RingNotice';
import './calls/calls.css';
import { ChatSettings } from './ChatSettings';
import { TROUBLE_WORDS } from './connection';
import { CHAT_SLOW, chat } from './controller';
import { Conversation } from './Conversation';
import { MessageList } from './MessageList';
import type { Trouble } from './homeserver';
import type { ChatPreview } from './preview';
import { PrivateChats } from './PrivateChats';
import { SideList } from './SideList';
import { useChat, useChatPart } from './useChat';
import './chat.css';

type View = 'rooms' | 'private';

/** While chat opens: what is wrong with the server's answers, else whether it is slow to answer, else null. */
function waitWords(trouble: Trouble | null, slow: boolean): string | null {
  if (trouble === 'unreachable') return slow ? "Couldn't reach your chat server. Still trying…" : null;
  if (trouble) return TROUBLE_WORDS[trouble];
  return slow ? CHAT_SLOW : null;
}

/** Below this width the rooms and people and the conversation take turns on the screen (as in chat.css). */
const NARROW = '(max-width: 767px)';

function Before() {
  const state = useChat();
  const { identity, signIn } = useIdentity();
  const connecting = state.connection === 'connecting';
  const slow = useSlowNotice(connecting);
  const waiting = connecting ? waitWords(state.trouble, slow) : null;
  const slowLine = waiting && <Notice>{waiting}</Notice>;
  if (!identity.signedIn) {
    const lede = identity.lapsedAs
      ? `${instance.name} no longer accepts the sign-in this app held for ${identity.lapsedAs}. Sign in again and Chat opens where you left it.`
      : `Chat opens with your passkey. Sign in to ${instance.name} and you land in the room with everyone else in your ${groupWord}.`;
    return <SignInCard title="Sign in to chat" lede={lede} onSignedIn={signIn} />;
  }
  if (state.notOpen) {
    return (
      <Gate
        icon={MessageCircle}
        title="Chat is not open yet"
        text={`Your ${groupWord}'s chat server is not running yet. When it is, opening Chat puts you straight into the members room, with nothing to set up.`}
      />
    );
  }
  // A returning member is connecting, or about to as the panel first shows.
  if (state.returning && !state.stalled && (connecting || (!state.error && !state.notOpen))) {
    return <LoadingLine text={waiting ?? 'Connecting to your chat server'} />;
  }
  if (state.stalled) {
    // A returning member: the login is kept, so the way back is to try it again, not to open chat afresh.
    return (
      <Gate
        icon={MessageCircle}
        title={STALLED_TITLES[state.stalled]}
        text={state.error}
        actions={
          <>
            {/* With the session ended there is no login left to try: the way back is through the sign-in service. */}
            <Button variant="primary" busy={connecting} onClick={() => void (state.stalled === 'ended' ? identity.session && chat.openThroughService(identity.session) : chat.retry())}>
              {connecting ? (state.stalled === 'ended' ? 'Signing in' : 'Trying again') : state.stalled === 'ended' ? 'Sign in again' : 'Try again'}
            </Button>
            {slowLine}
            <Details text={state.details} />
          </>
        }
      />
    );
  }
  return (
    <Gate
      icon={MessageCircle}
      title="Open chat"
      text={`Your chat account comes with your passkey. Opening Chat makes it the first time and puts you in the room with everyone else in your ${groupWord}.`}
      actions={
        <>
          <Button variant="primary" busy={connecting} onClick={() => identity.session && void chat.openThroughService(identity.session)}>
            {connecting ? 'Opening' : 'Open chat'}
          </Button>
          {slowLine}
          {state.error && <Notice tone="danger">{state.error}</Notice>}
          <Details text={state.details} />
        </>
      }
    />
  );
}

const STALLED_TITLES = { unreachable: "Chat can't be reached", failed: 'Chat did not open', ended: 'Chat signed you out' } as const;

const nothing = () => {};

/** The first room's messages while chat connects: to read, not yet to answer. */
function Preview({ preview }: { preview: ChatPreview }) {
  const trouble = useChatPart('trouble');
  const slow = useSlowNotice(true);
  return (
    <div className="chat-layout" data-shows="conversation">
      <nav className="chat-side" aria-label="Conversations">
        <LoadingLine text={waitWords(trouble, slow) ?? 'Connecting…'} />
      </nav>
      <section className="chat-conversation" aria-label={preview.name}>
        <header className="chat-room-header">
          <h2>{preview.name}</h2>
        </header>
        <MessageList roomId={preview.roomId} messages={preview.messages} onLaidOut={nothing} />
      </section>
    </div>
  );
}

export default function ChatPanel({ open }: PluginContext) {
  // The screen's frame follows only what decides it: a message redraws the lists, not the frame.
  const connection = useChatPart('connection');
  const preview = useChatPart('preview');
  const trouble = useChatPart('trouble');
  const openRoomId = useChatPart('openRoomId');
  const { identity } = useIdentity();
  const [view, setView] = useState<View>('rooms');
  const [settings, setSettings] = useState(false);
  // In a narrow window the rooms and people take the screen in place of the conversation.
  const [roomsShown, setRoomsShown] = useState(false);
  const layout = useRef<HTMLDivElement>(null);
  const shown = useRef(false);
  const openSettings = useCallback(() => setSettings(true), []);
  const showRooms = useCallback(() => setRoomsShown(true), []);

  // The focus follows to the view shown: the rooms' current row, or the composer once one is chosen.
  const switched = useRef(false);
  useEffect(() => {
    if (!switched.current) {
      switched.current = true;
      return;
    }
    const to = roomsShown ? '.chat-side-rows [tabindex="0"], .chat-side input' : '.chat-composer-field';
    layout.current?.querySelector<HTMLElement>(to)?.focus();
  }, [roomsShown]);
  // A conversation opened or started from the rooms shows it.
  useEffect(() => setRoomsShown(false), [openRoomId]);

  // Before the first paint, so connecting starts as the panel shows.
  useLayoutEffect(() => {
    if (!shown.current) {
      shown.current = true;
      void chat.show(identity.session);
      return;
    }
    void chat.identityChanged(identity.session, identity.signedIn);
  }, [identity.session, identity.signedIn]);

  useEffect(() => {
    if (connection !== 'ready') setSettings(false);
  }, [connection]);

  // A running call ends when the chat screen is left.
  useEffect(() => () => void calls.leave(), []);

  const lede = `Talk to the people in your ${groupWord}.${identity.handle ? ` Signed in as ${identity.handle}.` : ''}`;
  const switcher = activeEdition.privateChats && (
    <div className="chat-switch" role="tablist" aria-label="Kind of chat">
      {(['rooms', 'private'] as View[]).map((v) => (
        <button key={v} type="button" role="tab" aria-selected={view === v} onClick={() => setView(v)}>
          {v === 'rooms' ? 'Group rooms' : 'Private chats'}
        </button>
      ))}
    </div>
  );

  if (view === 'private') return <PrivateChats switcher={switcher} open={open} />;

  return (
    <Page>
      <PageHeader icon={MessageCircle} title="Chat" lede={lede} actions={switcher || undefined} />
      {connection === 'connecting' && preview ? (
        <Preview preview={preview} />
      ) : connection !== 'ready' ? (
        <PageBody>
          <Before />
        </PageBody>
      ) : (
        <>
          {trouble && (
            <div className="chat-lost">
              <Notice tone="danger">{TROUBLE_WORDS[trouble]}</Notice>
            </div>
          )}
          <RingNotice />
          <div
            className="chat-layout"
            ref={layout}
            data-shows={settings || (!roomsShown && openRoomId) ? 'conversation' : 'rooms'}
            onClickCapture={(e) => (e.target as Element).closest?.('.chat-side .chat-item') && setRoomsShown(false)}
          >
            <SideList onSettings={openSettings} />
            {settings ? (
              <ChatSettings
                session={identity.session}
                onBack={() => {
                  setSettings(false);
                  if (window.matchMedia?.(NARROW).matches) setRoomsShown(true);
                }}
                recordings={activeEdition.callRecorder && identity.session ? <Recordings session={identity.session} /> : undefined}
              />
            ) : (
              <Conversation
                callSlot={openRoomId ? <CallSlot roomId={openRoomId} /> : undefined}
                callArea={openRoomId ? <CallArea roomId={openRoomId} /> : undefined}
                onRooms={showRooms}
              />
            )}
          </div>
        </>
      )}
    </Page>
  );
}
