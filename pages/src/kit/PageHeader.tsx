import type { ReactNode } from 'react';
import type { ModuleIcon } from '../registry/types';
import { Eyebrow } from './Eyebrow';

interface Props {
  icon?: ModuleIcon;
  eyebrow?: ReactNode;
  title: ReactNode;
  lede?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

/**
 * A panel's header. The eyebrow and lede lines are kept even when empty, so
 * every panel's header has the same height and switching modules never moves
 * the body up or down.
 */
export function PageHeader({ icon: Icon, eyebrow, title, lede, actions, children }: Props) {
  return (
    <header className="kit-header">
      <div className="kit-header-main">
        <div className="kit-header-eyebrow">{eyebrow && <Eyebrow>{eyebrow}</Eyebrow>}</div>
        <div className="kit-header-title">
          {Icon && (
            <span className="kit-header-icon">
              <Icon size={20} strokeWidth={1.75} aria-hidden />
            </span>
          )}
          <h1>{title}</h1>
        </div>
        <p className="kit-header-lede" aria-hidden={lede ? undefined : true}>
          {lede}
        </p>
      </div>
      {actions && <div className="kit-header-actions">{actions}</div>}
      {children && <div className="kit-header-extra">{children}</div>}
    </header>
  );
}
