import type { ReactNode } from 'react';

/** A line for errors and outcomes. */
export function Notice({ tone = 'muted', children }: { tone?: 'danger' | 'ok' | 'muted'; children: ReactNode }) {
  return (
    <p className="kit-notice" data-tone={tone} role={tone === 'danger' ? 'alert' : 'status'}>
      {children}
    </p>
  );
}
