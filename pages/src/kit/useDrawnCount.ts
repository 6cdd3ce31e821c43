import { useEffect, useRef, useState } from 'react';
import { nearView, onViewChange } from './inView';

/**
 * How many of `total` rows to draw: `step` at first, `step` more whenever the
 * marker put on `end` (after the last drawn row) comes near the view.
 */
export function useDrawnCount(total: number, step: number) {
  const [count, setCount] = useState(step);
  const end = useRef<HTMLDivElement>(null);
  const drawn = Math.min(count, total);

  useEffect(() => {
    const marker = end.current;
    if (!marker || drawn >= total) return;
    const more = () => {
      if (nearView(marker)) setCount(drawn + step);
    };
    const stop = onViewChange(marker, more);
    // The rows just drawn may still leave the view short of its end.
    const timer = setTimeout(more, 0);
    return () => {
      stop();
      clearTimeout(timer);
    };
  }, [drawn, total, step]);

  return { drawn, end };
}
