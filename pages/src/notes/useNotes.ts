import { useCallback, useRef, useState } from 'react';
import { readNotes, writeNotes, type Note } from './store';

export const SAVE_FAILED = "Couldn't save your notes on this computer.";

/**
 * The notes list, kept in memory and written whole after each change. A write
 * this computer refuses leaves the list as it is in memory and says so, so
 * nothing the member wrote is thrown away without them knowing.
 */
export function useNotes() {
  const current = useRef<Note[] | null>(null);
  if (current.current === null) current.current = readNotes();
  const [notes, setNotes] = useState<Note[]>(current.current);
  const [saveFailed, setSaveFailed] = useState(false);

  const change = useCallback((edit: (list: Note[]) => Note[]): boolean => {
    const next = edit(current.current ?? []);
    current.current = next;
    setNotes(next);
    const saved = writeNotes(next);
    setSaveFailed(!saved);
    return saved;
  }, []);

  return { notes, change, saveFailed };
}
