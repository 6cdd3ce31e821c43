// A room's notification level: all messages, mentions only, or off.
import { Bell, BellOff, AtSign } from 'lucide-react';
import { memo, useEffect, useState } from 'react';
import { Notice } from '../../src/plugin-api';
import { setLevel } from './actions';
import { chat } from './controller';
import { levelLabels, type ChatRoom, type NotificationLevel } from './model';

const icons = { all: Bell, mentions: AtSign, off: BellOff };

// Drawn again when the room's entry changes, not with each of its messages.
export const LevelChoice = memo(function LevelChoice({ room }: { room: ChatRoom }) {
  const [choice, setChoice] = useState<NotificationLevel>(room.level);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  useEffect(() => {
    if (!busy) setChoice(room.level);
  }, [room.level, room.id, busy]);
  const Icon = icons[choice];
  return (
    <span className="chat-level">
      <Icon size={14} aria-hidden />
      <select
        className="kit-input"
        aria-label="Notifications for this room"
        value={choice}
        disabled={busy}
        onChange={async (e) => {
          const previous = choice;
          const next = e.target.value as NotificationLevel;
          setChoice(next);
          setBusy(true);
          setError('');
          const failed = await setLevel(chat, room.id, next);
          setBusy(false);
          if (failed) {
            setChoice(previous);
            setError(failed);
          }
        }}
      >
        {(Object.keys(levelLabels) as NotificationLevel[]).map((l) => (
          <option key={l} value={l}>
            {levelLabels[l]}
          </option>
        ))}
      </select>
      {error && <Notice tone="danger">{error}</Notice>}
    </span>
  );
});
