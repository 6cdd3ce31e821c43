import type { ReactNode } from 'react';

/** A small word beside a title, such as "lab". */
export function Badge({ children }: { children: ReactNode }) {
  return <span className="catalogue-badge">{children}</span>;
}
