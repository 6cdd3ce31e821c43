import { ArrowLeft } from 'lucide-react';
import { lazy, Suspense, useState } from 'react';
import { Button, Field, LoadingLine, Sections, inputClass } from '../kit';
import { displayName, normaliseRoomName } from './live/room';

// The live-notes libraries (CRDT, editor, local store) come with this chunk only.
const SharedNotePanel = lazy(() => import('./live/SharedNotePanel'));

export function SharedTab({ handle }: { handle: string | null }) {
  const [typed, setTyped] = useState('');
  const [room, setRoom] = useState<string | null>(null);
  const [name] = useState(() => displayName(handle));

  const open = () => {
    const next = normaliseRoomName(typed);
    if (next) setRoom(next);
  };

  if (room) {
    return (
      <>
        <div className="notes-room-bar">
          <Button variant="quiet" icon={ArrowLeft} onClick={() => setRoom(null)}>
            Rooms
          </Button>
          <span aria-hidden>/</span>
          <strong className="notes-room-name">{room}</strong>
          <span className="notes-room-me">You are {name}</span>
        </div>
        <Suspense fallback={<LoadingLine text="Opening the shared note" />}>
          <SharedNotePanel key={room} room={room} name={name} />
        </Suspense>
      </>
    );
  }

  return (
    <Sections label="shared note" lede="Edit one live note together.">
      <div className="notes-room-form">
        <Field label="Room name" hint="Anyone who types the same name joins.">
          <input
            className={inputClass}
            placeholder="e.g. alice-and-bob"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') open();
            }}
          />
        </Field>
        <Button variant="primary" disabled={!typed.trim()} onClick={open}>
          Open shared note
        </Button>
      </div>
    </Sections>
  );
}
