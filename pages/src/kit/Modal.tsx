import { X } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { Button } from './Button';
import { ErrorBoundary } from './ErrorBoundary';
import { focusableIn, isTopModal, pushModal, trapTab } from './focusTrap';

interface Props {
  /** The heading; also the dialog's accessible name. */
  title: ReactNode;
  /** Used as the accessible name when the title is not plain text. */
  label?: string;
  /** A line under the title. */
  lede?: ReactNode;
  /** Called on Escape, the close mark and a click outside. */
  onClose(): void;
  children?: ReactNode;
  /** Buttons along the foot, right-aligned. */
  actions?: ReactNode;
  size?: 'sm' | 'md' | 'lg';
  /** What takes the focus on opening; else the first control inside, else the dialog. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** The close mark's accessible name ("Close" unless given). */
  closeLabel?: string;
  /** Leave out the close mark (a confirmation has its own buttons). */
  hideClose?: boolean;
  /** While false, Escape and clicks outside do nothing (work under way). */
  dismissable?: boolean;
  className?: string;
}

/**
 * The one modal of the app. It takes the focus when it opens, keeps Tab inside
 * itself, closes on Escape and gives the focus back to what opened it.
 * Render it only while open: mounting opens it, unmounting closes it.
 */
export function Modal({ title, label, lede, onClose, children, actions, size = 'md', initialFocus, closeLabel = 'Close', hideClose = false, dismissable = true, className }: Props) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const ledeId = useId();
  const latest = useRef({ onClose, dismissable });
  latest.current = { onClose, dismissable };

  // Before paint: remember the opener, join the stack and take the focus.
  useLayoutEffect(() => {
    const dialog = ref.current!;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const leave = pushModal(dialog);
    const firstIn = (sel: string) => {
      const part = dialog.querySelector<HTMLElement>(sel);
      return part ? focusableIn(part)[0] : undefined;
    };
    const target = initialFocus?.current ?? firstIn('.kit-modal-content') ?? firstIn('.kit-modal-actions') ?? dialog;
    target.focus();
    return () => {
      leave();
      if (opener && opener.isConnected && !opener.closest('[inert]')) opener.focus();
    };
    // The opener and first focus belong to the opening only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const dialog = ref.current!;
    const onKey = (e: KeyboardEvent) => {
      if (!isTopModal(dialog) || e.defaultPrevented) return;
      if (e.key === 'Tab') {
        trapTab(e, dialog);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        if (latest.current.dismissable) latest.current.onClose();
      }
    };
    // Focus that lands outside (a click on the page behind, a script) comes back in.
    const onFocusIn = (e: FocusEvent) => {
      if (!isTopModal(dialog)) return;
      const to = e.target as Node | null;
      if (to && !dialog.contains(to)) (focusableIn(dialog)[0] ?? dialog).focus();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
    };
  }, []);

  const labelled = typeof title === 'string' || typeof title === 'number';
  const dialogName = label ?? (labelled ? String(title) : null);
  return createPortal(
    <div
      className="kit-modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && latest.current.dismissable) latest.current.onClose();
      }}
    >
      <div
        ref={ref}
        className={`kit-modal${className ? ` ${className}` : ''}`}
        data-size={size}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        aria-labelledby={labelled && !label ? titleId : undefined}
        aria-label={label ?? (labelled ? undefined : 'Dialog')}
        aria-describedby={lede ? ledeId : undefined}
      >
        <div className="kit-modal-head">
          <div className="kit-modal-heading">
            <h2 id={titleId}>{title}</h2>
            {lede && <p id={ledeId}>{lede}</p>}
          </div>
          {!hideClose && <Button variant="quiet" icon={X} aria-label={closeLabel} onClick={() => latest.current.onClose()} disabled={!dismissable} />}
        </div>
        {children !== undefined && (
          <div className="kit-modal-content">
            {/* A throw inside leaves the dialog's head and its close mark working. */}
            <ErrorBoundary name={dialogName ? `the ${dialogName} dialog` : 'this dialog'} part={`dialog:${dialogName ?? ''}`}>
              {children}
            </ErrorBoundary>
          </div>
        )}
        {actions && <div className="kit-modal-actions">{actions}</div>}
      </div>
    </div>,
    document.body,
  );
}
