import type { ReactNode } from 'react';

export type StatusTone = 'ok' | 'warn' | 'danger' | 'idle' | 'live';

export function Status({ tone, pulse = false, children }: { tone: StatusTone; pulse?: boolean; children: ReactNode }) {
  return (
    <span className="kit-status" data-tone={tone} data-pulse={pulse}>
      <span className="kit-status-dot" />
      {children}
    </span>
  );
}
