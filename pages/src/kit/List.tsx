import type { ReactNode } from 'react';

/** A card divided into rows. */
export function List({ children }: { children: ReactNode }) {
  return <div className="kit-list">{children}</div>;
}
