// Keyboard rules shared by every modal: only the topmost open modal answers
// Tab and Escape, so a confirmation opened over a dialog closes first.

const FOCUSABLE = [
  'a[href]',
  'area[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  'summary',
  '[contenteditable="true"]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The elements inside `root` that Tab can reach, in document order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest('[hidden], [inert]'),
  );
}

const stack: HTMLElement[] = [];

/** True while any kit modal is open; other Escape handlers stand aside then. */
export const anyModalOpen = () => stack.length > 0;

export const isTopModal = (el: HTMLElement) => stack[stack.length - 1] === el;

export function pushModal(el: HTMLElement): () => void {
  stack.push(el);
  return () => {
    const i = stack.lastIndexOf(el);
    if (i >= 0) stack.splice(i, 1);
  };
}

/** Moves the focus on Tab so that it wraps around inside `root` and never leaves it. */
export function trapTab(e: KeyboardEvent, root: HTMLElement) {
  const items = focusableIn(root);
  const active = document.activeElement as HTMLElement | null;
  const inside = !!active && root.contains(active);
  if (!items.length) {
    e.preventDefault();
    root.focus();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  if (e.shiftKey && (!inside || active === first || active === root)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (!inside || active === last)) {
    e.preventDefault();
    first.focus();
  }
}
