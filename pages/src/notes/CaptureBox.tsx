import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button, Notice, inputClass } from '../kit';
import { ChipField } from './ChipField';
import { detectNoteType, findUrl, typeLabel } from './noteType';
import { normaliseTag, type Note } from './store';
import { SAVE_FAILED } from './useNotes';

interface Props {
  /** Puts the note in the list; false when it couldn't be saved on this computer. */
  onCapture(note: Note): boolean;
  shareName?: string;
  /** The last write of the list failed: the notes are only in memory. */
  saveFailed: boolean;
}

export function CaptureBox({ onCapture, shareName, saveFailed }: Props) {
  const [body, setBody] = useState('');
  const [intent, setIntent] = useState('');
  const [tags, setTags] = useState<string[]>([]);
  const [people, setPeople] = useState<string[]>([]);
  const box = useRef<HTMLTextAreaElement>(null);
  const running = useRef(false);

  useEffect(() => box.current?.focus(), []);

  const type = detectNoteType(body);
  const label = findUrl(body) ? 'Link' : typeLabel(type);
  const where = shareName ? 'Saved on this device until you share it' : 'Saved on this device';

  const capture = () => {
    const text = body.trim();
    if (!text || running.current) return;
    running.current = true;
    try {
      const note: Note = {
        id: crypto.randomUUID(),
        body: text,
        intent: intent.trim(),
        tags,
        people,
        type: detectNoteType(text),
        ts: Date.now(),
        synced: false,
      };
      const saved = onCapture(note);
      // Kept in the box when this computer wouldn't store it, so it can be copied out.
      if (saved) {
        setBody('');
        setIntent('');
        setTags([]);
        setPeople([]);
      }
      box.current?.focus();
    } finally {
      running.current = false;
    }
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      capture();
    }
  };

  return (
    <div className="notes-capture">
      <textarea
        ref={box}
        className={inputClass}
        rows={3}
        aria-label="Note"
        placeholder="What are you making sense of?"
        value={body}
        onChange={(e) => setBody(e.target.value)}
        onKeyDown={onKey}
      />
      <label className="kit-field">
        <span className="kit-field-label">Why it matters (optional)</span>
        <input className={inputClass} value={intent} onChange={(e) => setIntent(e.target.value)} onKeyDown={onKey} />
      </label>
      <div className="notes-chip-row">
        <ChipField label="Tags" prefix="#" values={tags} onChange={setTags} normalise={normaliseTag} />
        <ChipField label="People" prefix="@" values={people} onChange={setPeople} />
      </div>
      {saveFailed && <Notice tone="danger">{SAVE_FAILED}</Notice>}
      <div className="notes-capture-foot">
        <span title={`Detected type: ${type}`}>
          {label} · {where}
        </span>
        <Button variant="primary" disabled={!body.trim()} onClick={capture}>
          Capture
        </Button>
      </div>
    </div>
  );
}
