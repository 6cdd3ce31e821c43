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

export function PageHeader({ icon: Icon, eyebrow, title, lede, actions, children }: Props) {
  return (
    <header className="kit-header">
      <div className="kit-header-main">
        {eyebrow && <Eyebrow>{eyebrow}</Eyebrow>}
        <div className="kit-header-title">
          {Icon && (
            <span className="kit-header-icon">
              <Icon size={20} strokeWidth={1.75} aria-hidden />
            </span>
          )}
          <h1>{title}</h1>
        </div>
        {lede && <p className="kit-header-lede">{lede}</p>}
      </div>
      {actions && <div className="kit-header-actions">{actions}</div>}
      {children && <div className="kit-header-extra">{children}</div>}
    </header>
  );
}
