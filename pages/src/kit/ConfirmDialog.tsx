import { useRef, type ReactNode } from 'react';
import { Button } from './Button';
import { Modal } from './Modal';

export interface ConfirmOptions {
  /** The question, for example "Remove OPENAI_KEY from this computer?". */
  title: string;
  /** What follows, when it needs saying. */
  text?: ReactNode;
  /** The button that goes ahead; "Continue" unless given. */
  confirmLabel?: string;
  /** "Cancel" unless given. */
  cancelLabel?: string;
  /** "danger" for something that cannot be undone. */
  tone?: 'primary' | 'danger';
}

interface Props extends ConfirmOptions {
  onConfirm(): void;
  onCancel(): void;
  /** The work runs: both buttons wait and Escape does nothing. */
  busy?: boolean;
}

/** A yes-or-no question in a modal. The focus starts on Cancel, so Enter never destroys by accident. */
export function ConfirmDialog({ title, text, confirmLabel = 'Continue', cancelLabel = 'Cancel', tone = 'primary', busy = false, onConfirm, onCancel }: Props) {
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <Modal
      title={title}
      lede={text}
      size="sm"
      hideClose
      dismissable={!busy}
      initialFocus={cancel}
      onClose={onCancel}
      className="kit-confirm"
      actions={
        <>
          <Button ref={cancel} size="md" disabled={busy} onClick={onCancel}>
            {cancelLabel}
          </Button>
          <Button size="md" variant={tone} busy={busy} onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </>
      }
    />
  );
}
