// The message field: grows with its text, Enter sends, "@" offers the
// people of the conversation. Used by every kind of conversation.
import { SendHorizontal } from 'lucide-react';
import { memo, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button } from '../../src/plugin-api';
import { mentionQuery, pickMention, suggest, type Mention } from './mentions';

interface Props {
  /** The room or person written to, or null when none is chosen. */
  name: string | null;
  value: string;
  onChange(value: string): void;
  onSend(value: string): void;
  candidates?: Mention[];
  /** Page Up or Page Down pressed in the field: answers whether it scrolled the conversation. */
  onPageKey?(key: string): boolean;
}

const coarsePointer = () => typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;

// Drawn again when its own props change, not with every message of the conversation above it.
export const Composer = memo(function Composer({ name, value, onChange, onSend, candidates = [], onPageKey }: Props) {
  const field = useRef<HTMLTextAreaElement>(null);
  const [caret, setCaret] = useState(0);
  const [chosen, setChosen] = useState(-1);
  const [hiddenFor, setHiddenFor] = useState<string | null>(null);
  const pendingCaret = useRef<number | null>(null);

  const query = mentionQuery(value.slice(0, caret));
  const offered = query !== null && query !== hiddenFor && candidates.length ? suggest(candidates, query) : [];
  const label = name ? `Message ${name}` : 'Choose a conversation';

  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, 160)}px`;
    if (pendingCaret.current !== null) {
      el.setSelectionRange(pendingCaret.current, pendingCaret.current);
      setCaret(pendingCaret.current);
      pendingCaret.current = null;
    }
  }, [value]);

  const pick = (m: Mention) => {
    if (query === null) return;
    const next = pickMention(value, caret, m.name);
    pendingCaret.current = next.caret;
    setChosen(-1);
    onChange(next.text);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && onPageKey?.(e.key)) {
      e.preventDefault();
      return;
    }
    if (offered.length) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const step = e.key === 'ArrowDown' ? 1 : -1;
        setChosen((c) => (c + step + offered.length) % offered.length);
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        pick(offered[chosen >= 0 && chosen < offered.length ? chosen : 0]);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setHiddenFor(query);
        return;
      }
    }
    if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing || e.keyCode === 229 || coarsePointer()) return;
    e.preventDefault();
    if (name) onSend(value);
  };

  const hint = `Enter to send · Shift + Enter for a new line${candidates.length ? ' · @ to mention someone' : ''}`;
  return (
    <div className="chat-composer">
      {offered.length > 0 && (
        <ul className="chat-mentions" role="listbox" aria-label="People to mention">
          {offered.map((m, i) => (
            <li key={m.userId} role="option" aria-selected={i === chosen}>
              <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => pick(m)}>
                <span>{m.name}</span>
                <span className="chat-faint">{m.userId}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="chat-composer-row">
        <textarea
          ref={field}
          className="kit-input chat-composer-field"
          rows={1}
          value={value}
          disabled={!name}
          placeholder={label}
          aria-label={label}
          onChange={(e) => {
            setCaret(e.target.selectionStart);
            setChosen(-1);
            onChange(e.target.value);
          }}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart)}
          onKeyDown={onKeyDown}
        />
        <Button variant="primary" icon={SendHorizontal} disabled={!name || !value.trim()} onClick={() => onSend(value)} aria-label="Send">
          Send
        </Button>
      </div>
      <p className="chat-faint chat-hint">{hint}</p>
    </div>
  );
});
