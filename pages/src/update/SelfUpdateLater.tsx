import { lazy, Suspense, useEffect, useState } from 'react';

// The update check runs a while after start, so its code (the card, the
// updater's and the version's shell calls) stays out of the first page and
// loads once the window is up and quiet.
const SelfUpdate = lazy(() => import('./SelfUpdate').then((m) => ({ default: m.SelfUpdate })));
const LOAD_AFTER_MS = 4000;

/** Mounted once by the page shell: the self-update, brought in shortly after start. */
export function SelfUpdateLater() {
  const [due, setDue] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setDue(true), LOAD_AFTER_MS);
    return () => window.clearTimeout(timer);
  }, []);
  return due ? (
    <Suspense fallback={null}>
      <SelfUpdate />
    </Suspense>
  ) : null;
}
