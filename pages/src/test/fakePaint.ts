// The page's first contentful paint, which jsdom never makes: `paint()` makes
// it, for code that waits for it (afterFirstPaint).
import { vi } from 'vitest';

export function fakePaint() {
  const observers = new Set<() => void>();
  let painted = false;
  vi.stubGlobal(
    'PerformanceObserver',
    class {
      constructor(private readonly heard: () => void) {}
      observe() {
        observers.add(this.heard);
      }
      disconnect() {
        observers.delete(this.heard);
      }
    },
  );
  const entries = vi
    .spyOn(performance, 'getEntriesByType')
    .mockImplementation((type) => (painted && type === 'paint' ? [{ name: 'first-contentful-paint' } as PerformanceEntry] : []));
  return {
    paint() {
      painted = true;
      for (const heard of [...observers]) heard();
    },
    restore() {
      entries.mockRestore();
      vi.unstubAllGlobals();
    },
  };
}
