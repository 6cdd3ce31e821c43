import type { ReactNode } from 'react';
import type { ModuleIcon } from '../registry/types';
import { Card } from './Card';

/** A card for sign-in or connect states. */
export function Gate({ icon: Icon, title, text, actions }: { icon?: ModuleIcon; title: ReactNode; text?: ReactNode; actions?: ReactNode }) {
  return (
    <Card className="kit-gate">
      {Icon && (
        <span className="kit-gate-icon">
          <Icon size={18} aria-hidden />
        </span>
      )}
      <h2>{title}</h2>
      {text && <p>{text}</p>}
      {actions && <div className="kit-gate-actions">{actions}</div>}
    </Card>
  );
}
