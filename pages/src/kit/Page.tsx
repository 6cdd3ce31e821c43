import type { ReactNode } from 'react';

/** The panel frame: a full-height column. */
export function Page({ children }: { children: ReactNode }) {
  return <div className="kit-page">{children}</div>;
}
