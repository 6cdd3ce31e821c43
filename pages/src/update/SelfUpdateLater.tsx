import { lazy, Suspense, useEffect, useState } from 'react';
import { afterFirstPaint } from '../kit';

// The update check runs a while after the window is up, so its code (the card,
// the updater's and the version's shell calls) stays out of the first page and
// loads once the first screen has been drawn and has settled.
const SelfUpdate = lazy(() => import('./SelfUpdate').then((m) => ({ default: m.SelfUpdate })));
const LOAD_AFTER_PAINT_MS = 5000;

/** Mounted once by the page shell: the self-update, brought in a few seconds after the first paint. */
export function SelfUpdateLater() {
  const [due, setDue] = useState(false);
  useEffect(() => {
    let timer = 0;
    const stop = afterFirstPaint(() => {
      timer = window.setTimeout(() => setDue(true), LOAD_AFTER_PAINT_MS);
    });
    return () => {
      stop();
      window.clearTimeout(timer);
    };
  }, []);
  return due ? (
    <Suspense fallback={null}>
      <SelfUpdate />
    </Suspense>
  ) : null;
}
