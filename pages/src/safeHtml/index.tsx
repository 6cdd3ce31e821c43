// Outside HTML, made safe before it is shown. Only a few panels show any, so
// the sanitiser (DOMPurify) loads with the first SafeHtml a panel renders,
// not with the first page.
import { lazy, Suspense, type ComponentProps } from 'react';
import type { SafeHtml as Loaded } from './SafeHtml';

export { safeLink } from './link';
export type { SanitizeOptions } from './sanitize';

const LoadedSafeHtml = lazy(() => import('./SafeHtml').then((m) => ({ default: m.SafeHtml })));

/** Outside HTML, sanitised, whose links open in the system browser and never in the window. */
export function SafeHtml(props: ComponentProps<typeof Loaded>) {
  return (
    <Suspense fallback={null}>
      <LoadedSafeHtml {...props} />
    </Suspense>
  );
}
