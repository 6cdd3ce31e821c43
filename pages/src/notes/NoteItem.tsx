import { Trash2 } from 'lucide-react';
import { Button, Notice, readDate, showDate } from '../kit';
import { typeIcon } from './noteType';
import type { Note } from './store';
import type { NoteMessage } from './useShareActions';

interface Props {
  note: Note;
  shareName?: string;
  message?: NoteMessage;
  busy: boolean;
  onShare(note: Note): void;
  onDelete(note: Note): void;
}

const WHEN: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' };

export function NoteItem({ note, shareName, message, busy, onShare, onDelete }: Props) {
  const Icon = typeIcon(note.type);
  const shared = !!note.shared;
  return (
    <article className="notes-item" data-note={note.id}>
      <span className="notes-item-icon">
        <Icon size={16} aria-hidden />
      </span>
      <div className="notes-item-main">
        <p className="notes-item-body">{note.body}</p>
        {note.intent && <p className="notes-item-intent">{note.intent}</p>}
        {(note.tags.length > 0 || note.people.length > 0) && (
          <div className="notes-item-chips">
            {note.tags.map((t) => (
              <span key={`t-${t}`} className="notes-chip">#{t}</span>
            ))}
            {note.people.map((p) => (
              <span key={`p-${p}`} className="notes-chip">@{p}</span>
            ))}
          </div>
        )}
        <div className="notes-item-foot">
          <time dateTime={readDate(note.ts)?.toISOString()}>{showDate(note.ts, WHEN)}</time>
          {shareName && shared && (
            <>
              <span>Shared with {shareName}</span>
              <Button variant="quiet" busy={busy} onClick={() => onShare(note)}>
                Withdraw
              </Button>
            </>
          )}
          {!shared && <span>On this device</span>}
          {shareName && !shared && (
            <Button variant="quiet" busy={busy} onClick={() => onShare(note)}>
              Share with {shareName}
            </Button>
          )}
        </div>
        {message && <Notice tone={message.tone}>{message.text}</Notice>}
      </div>
      <button
        type="button"
        className="notes-item-delete"
        aria-label="Delete note"
        title={shared ? 'Delete, from the vault too' : 'Delete'}
        disabled={busy}
        onClick={() => onDelete(note)}
      >
        <Trash2 size={14} aria-hidden />
      </button>
    </article>
  );
}
