import { X } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';

interface Props {
  label: string;
  values: string[];
  onChange(values: string[]): void;
  /** How a typed value is written as a chip. */
  normalise?: (text: string) => string;
  prefix: string;
}

/** A field of chips: Enter or "," adds, Backspace on an empty field takes the last one off. */
export function ChipField({ label, values, onChange, normalise = (t) => t, prefix }: Props) {
  const [text, setText] = useState('');

  const add = () => {
    const value = normalise(text.trim().replace(/,+$/, '').trim());
    setText('');
    if (value && !values.includes(value)) onChange([...values, value]);
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if ((event.key === 'Enter' && !event.metaKey && !event.ctrlKey) || event.key === ',') {
      event.preventDefault();
      add();
    } else if (event.key === 'Backspace' && text === '' && values.length > 0) {
      onChange(values.slice(0, -1));
    }
  };

  return (
    <div className="kit-field notes-chips" role="group" aria-label={label}>
      <span className="kit-field-label">{label}</span>
      <div className="notes-chip-box">
        {values.map((value) => (
          <span key={value} className="notes-chip">
            {prefix}
            {value}
            <button type="button" aria-label={`Remove ${value}`} onClick={() => onChange(values.filter((v) => v !== value))}>
              <X size={12} aria-hidden />
            </button>
          </span>
        ))}
        <input
          className="notes-chip-input"
          aria-label={label}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
          onBlur={add}
        />
      </div>
    </div>
  );
}
