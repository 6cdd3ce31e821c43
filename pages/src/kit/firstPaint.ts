// Work the first screen doesn't need (the shell's notices, the update check)
// waits for the page's first contentful paint, so that it doesn't compete with
// the page for the processors while the page loads.

function painted(): boolean {
  return performance.getEntriesByType?.('paint').some((e) => e.name === 'first-contentful-paint') ?? false;
}

/** Calls `then` once the page has drawn its first content (at once if it has, or if the engine can't say). */
export function afterFirstPaint(then: () => void): () => void {
  if (typeof PerformanceObserver === 'undefined' || painted()) {
    then();
    return () => {};
  }
  const observer = new PerformanceObserver(() => {
    if (!painted()) return;
    observer.disconnect();
    then();
  });
  observer.observe({ type: 'paint', buffered: true });
  return () => observer.disconnect();
}
