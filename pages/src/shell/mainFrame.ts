// When the window loses its page (a load that fails, an outside page, a path
// we don't serve, a page process that ends), the program brings our page back
// with the reason in its address ("?back=<reason>"), or, when our page is still
// standing, tells it so through the "main-frame" event. The page says once what
// happened and, after a reload, opens the panel the member had open.

export type BackReason = 'stayed' | 'left' | 'failed' | 'stopped';

export const backWords: Record<BackReason, string> = {
  stayed: "That page couldn't be opened here, so the window stayed where it was.",
  left: 'The window was sent away from the app, so it has been brought back.',
  failed: "A page couldn't be shown in the window, so the app has been opened again.",
  stopped: 'The window stopped unexpectedly and has been opened again.',
};

export function isBackReason(value: unknown): value is BackReason {
  return typeof value === 'string' && Object.hasOwn(backWords, value);
}

// The open panel, kept for this window's session only (a fresh start opens the
// edition's home, as always).
const PANEL_KEY = 'vantle.panel.shown';

export function rememberPanel(id: string) {
  try {
    window.sessionStorage.setItem(PANEL_KEY, id);
  } catch {
    // Without session storage the page simply comes back on its home panel.
  }
}

function rememberedPanel(): string | null {
  try {
    return window.sessionStorage.getItem(PANEL_KEY);
  } catch {
    return null;
  }
}

export interface ComeBack {
  reason: BackReason;
  panel: string | null;
}

let taken: ComeBack | null | undefined;

/**
 * Why this page was loaded again, read once per page: the reason leaves the
 * address at once, so a later reload by the member says nothing.
 */
export function takeComeBack(): ComeBack | null {
  if (taken !== undefined) return taken;
  const params = new URLSearchParams(window.location.search);
  const reason = params.get('back');
  taken = null;
  if (!params.has('back')) return taken;
  params.delete('back');
  const rest = params.toString();
  window.history.replaceState(window.history.state, '', `${window.location.pathname}${rest ? `?${rest}` : ''}${window.location.hash}`);
  if (isBackReason(reason)) taken = { reason, panel: rememberedPanel() };
  return taken;
}

/** For tests: forget what was read, as a fresh page would. */
export function forgetComeBack() {
  taken = undefined;
}
