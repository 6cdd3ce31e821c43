import { ArrowUp, Square } from 'lucide-react';
import { useLayoutEffect, type RefObject } from 'react';
import { Button, inputClass } from '../../src/plugin-api';

export const MAX_QUESTION = 800;

interface Props {
  text: string;
  setText(text: string): void;
  pending: boolean;
  placeholder: string;
  input: RefObject<HTMLTextAreaElement | null>;
  ask(): void;
  stop(): void;
}

/** One line that grows with the question; Enter asks, Shift with Enter breaks the line. */
export function Composer({ text, setText, pending, placeholder, input, ask, stop }: Props) {
  useLayoutEffect(() => {
    const box = input.current;
    if (!box) return;
    box.style.height = 'auto';
    box.style.height = `${box.scrollHeight}px`;
  }, [text, input]);

  return (
    <div className="agent-composer">
      <textarea
        ref={input}
        className={`${inputClass} agent-input`}
        rows={1}
        maxLength={MAX_QUESTION}
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            ask();
          }
        }}
      />
      {pending ? (
        <Button variant="secondary" size="md" icon={Square} onClick={stop}>
          Stop
        </Button>
      ) : (
        <Button variant="primary" size="md" icon={ArrowUp} disabled={!text.trim()} onClick={ask}>
          Ask
        </Button>
      )}
    </div>
  );
}
