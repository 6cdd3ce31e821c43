// The web fonts come from a public host that may be slow, unreachable or
// silent. Their style sheet must never hold the first paint: it loads as a
// stylesheet for print (which never blocks the screen), is switched on when it
// arrives, and is dropped if it has not arrived after a few seconds. Until
// then, and for good if it never comes, the page shows in the system's fonts.

export const FONT_GIVE_UP_MS = 4000;

export function loadFonts(href: string | undefined, giveUpMs = FONT_GIVE_UP_MS): HTMLLinkElement | null {
  if (!href) return null;
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = href;
  link.media = 'print';
  link.dataset.fonts = 'loading';
  const timer = window.setTimeout(() => {
    link.dataset.fonts = 'gave-up';
    link.remove();
  }, giveUpMs);
  link.addEventListener('load', () => {
    window.clearTimeout(timer);
    if (!link.isConnected) return;
    link.media = 'all';
    link.dataset.fonts = 'loaded';
  });
  link.addEventListener('error', () => {
    window.clearTimeout(timer);
    link.dataset.fonts = 'failed';
    link.remove();
  });
  document.head.appendChild(link);
  return link;
}
