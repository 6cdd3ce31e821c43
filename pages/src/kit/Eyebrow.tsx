import type { ReactNode } from 'react';
import type { ModuleIcon } from '../registry/types';

export function Eyebrow({ icon: Icon, children }: { icon?: ModuleIcon; children: ReactNode }) {
  return (
    <span className="kit-eyebrow">
      {Icon && <Icon size={12} aria-hidden />}
      {children}
    </span>
  );
}
