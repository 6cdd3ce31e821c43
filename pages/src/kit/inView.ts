// Long outside content and long lists are drawn only as far as the member can
// see (and a little beyond), then further as they scroll: drawing all of a
// 10 MB piece at once would hold the window's thread for seconds.

/** The nearest ancestor of `el` that scrolls, or null when the window does. */
export function scrollerOf(el: Element): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll') return p;
  }
  return null;
}

/** True while `end` (a marker after what is drawn) is less than `screens` heights below the view. */
export function nearView(end: Element, screens = 2): boolean {
  const scroller = scrollerOf(end);
  const bottom = scroller ? scroller.getBoundingClientRect().bottom : window.innerHeight;
  const height = scroller ? scroller.clientHeight : window.innerHeight;
  return end.getBoundingClientRect().top <= bottom + screens * height;
}

/** Calls `changed` whenever what is in view around `el` may have moved (a scroll, a resize); answers the stop. */
export function onViewChange(el: Element, changed: () => void): () => void {
  const scroller: HTMLElement | Window = scrollerOf(el) ?? window;
  scroller.addEventListener('scroll', changed, { passive: true });
  window.addEventListener('resize', changed);
  return () => {
    scroller.removeEventListener('scroll', changed);
    window.removeEventListener('resize', changed);
  };
}
