// Chat settings, in place of the conversation: the Matrix address, the name
// people see, alerts, inviting an address from elsewhere, and signing out.
import { ArrowLeft } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { Button, groupWord, instance, Notice, Sections } from '../../src/plugin-api';
import { linkAddress, readDisplayName, saveDisplayName } from './actions';
import { alertsOn, setAlerts } from './alerts';
import { chat } from './controller';
import { useChat } from './useChat';

type Outcome = { ok: boolean; text: string } | null;

function Result({ outcome }: { outcome: Outcome }) {
  return outcome ? <Notice tone={outcome.ok ? 'ok' : 'danger'}>{outcome.text}</Notice> : null;
}

export function ChatSettings({ session, onBack, recordings }: { session?: string; onBack(): void; recordings?: ReactNode }) {
  const state = useChat();
  const [name, setName] = useState('');
  const [named, setNamed] = useState<Outcome>(null);
  const [alerts, setAlertsShown] = useState(alertsOn);
  const [alertError, setAlertError] = useState('');
  const [mxid, setMxid] = useState('');
  const [linked, setLinked] = useState<Outcome>(null);
  const [busy, setBusy] = useState<'' | 'name' | 'link' | 'out'>('');

  useEffect(() => {
    if (chat.client) void readDisplayName(chat.client).then(setName);
  }, []);

  return (
    <section className="chat-settings" aria-label="Chat settings">
      <Button variant="quiet" icon={ArrowLeft} onClick={onBack}>
        Rooms
      </Button>
      <Sections label="account" lede={`This address is yours on your ${groupWord}'s chat server. Your passkey is how you get back into it, so there is no password to keep.`}>
        <p className="chat-mono">{state.userId}</p>
      </Sections>
      <Sections label="your name in chat" lede="The name people see beside your messages, here and in any other Matrix app. Your address above stays the same, and so does your sign-in.">
        <form
          className="chat-inline-form"
          onSubmit={async (e) => {
            e.preventDefault();
            if (!chat.client) return;
            setBusy('name');
            setNamed(await saveDisplayName(chat.client, name));
            setBusy('');
          }}
        >
          <input className="kit-input" aria-label="Your name in chat" maxLength={64} value={name} onChange={(e) => setName(e.target.value)} />
          <Button type="submit" busy={busy === 'name'} disabled={!name.trim()}>
            Save
          </Button>
        </form>
        <Result outcome={named} />
      </Sections>
      <Sections label="notifications" lede="Each room has its own setting: all messages, mentions only, or off. Change it from the bell at the top of the room. Your phone and other Matrix apps follow the same setting.">
        <label className="chat-check">
          <input
            type="checkbox"
            checked={alerts}
            onChange={async (e) => {
              const on = e.target.checked;
              setAlertsShown(on);
              const refused = await setAlerts(on);
              setAlertError(refused);
              if (refused) setAlertsShown(false);
            }}
          />
          Show an alert on this computer when a message arrives
        </label>
        {alertError && <Notice tone="danger">{alertError}</Notice>}
      </Sections>
      {session && (
        <Sections label="already on matrix" lede={`If you already use Matrix somewhere else, add that address and it gets an invite to the ${instance.name} members room too. Accept it in the app you usually use.`}>
          <form
            className="chat-inline-form"
            onSubmit={async (e) => {
              e.preventDefault();
              setBusy('link');
              setLinked(await linkAddress(session, mxid.trim()));
              setBusy('');
            }}
          >
            <input className="kit-input" aria-label="Your Matrix address elsewhere" placeholder="@you:matrix.org" value={mxid} onChange={(e) => setMxid(e.target.value)} />
            <Button type="submit" busy={busy === 'link'} disabled={!mxid.trim()}>
              Send invite
            </Button>
          </form>
          <Result outcome={linked} />
        </Sections>
      )}
      {recordings}
      <Sections label="this device">
        <Button
          variant="danger"
          busy={busy === 'out'}
          onClick={async () => {
            setBusy('out');
            await chat.signOut();
            setBusy('');
          }}
        >
          Sign out of chat
        </Button>
      </Sections>
    </section>
  );
}
