import { Search, X } from 'lucide-react';
import { useState } from 'react';
import { EmptyBox, Sections, inputClass } from '../kit';
import { activeEdition } from '../edition/collectives';
import type { Identity } from '../identity/identity';
import { CaptureBox } from './CaptureBox';
import { NoteItem } from './NoteItem';
import { searchNotes } from './store';
import { useNotes } from './useNotes';
import { useShareActions } from './useShareActions';

export function PersonalTab({ identity }: { identity: Identity }) {
  const { notes, change, saveFailed } = useNotes();
  const { messages, busy, toggleShare, remove } = useShareActions(identity, change);
  const [query, setQuery] = useState('');
  const shareName = activeEdition.share?.name;

  const searching = query !== '';
  const shown = searching ? searchNotes(notes, query) : notes;

  return (
    <>
      <CaptureBox shareName={shareName} saveFailed={saveFailed} onCapture={(note) => change((list) => [note, ...list])} />
      <div className="notes-search">
        <Search size={14} aria-hidden />
        <input
          className={inputClass}
          type="search"
          aria-label="Search your notes"
          placeholder="Search your notes"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {searching && (
          <button type="button" className="notes-search-clear" aria-label="Clear search" onClick={() => setQuery('')}>
            <X size={14} aria-hidden />
          </button>
        )}
      </div>
      {searching && shown.length === 0 && <EmptyBox>Nothing matches “{query}”.</EmptyBox>}
      {!searching && notes.length === 0 && <EmptyBox>No notes yet.</EmptyBox>}
      {shown.length > 0 && (
        <Sections label={searching ? `${shown.length} ${shown.length === 1 ? 'result' : 'results'}` : 'recent'}>
          <div className="notes-list">
            {shown.map((note) => (
              <NoteItem
                key={note.id}
                note={note}
                shareName={shareName}
                message={messages[note.id]}
                busy={!!busy[note.id]}
                onShare={toggleShare}
                onDelete={remove}
              />
            ))}
          </div>
        </Sections>
      )}
    </>
  );
}
