import type { ReactNode } from 'react';

export function PageBody({ width = 'read', children }: { width?: 'read' | 'wide' | 'full'; children: ReactNode }) {
  return (
    <div className="kit-body" data-width={width}>
      <div className="kit-body-inner">{children}</div>
    </div>
  );
}
