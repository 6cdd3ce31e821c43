import type { ReactNode } from 'react';

export function EmptyBox({ children }: { children: ReactNode }) {
  return <div className="kit-empty">{children}</div>;
}
