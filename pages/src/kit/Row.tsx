import type { ReactNode } from 'react';

interface Props {
  icon?: ReactNode;
  title: ReactNode;
  status?: ReactNode;
  detail?: ReactNode;
  actions?: ReactNode;
}

export function Row({ icon, title, status, detail, actions }: Props) {
  return (
    <div className="kit-row">
      {icon && <span className="kit-row-icon">{icon}</span>}
      <div className="kit-row-main">
        <div className="kit-row-title">
          <span>{title}</span>
          {status}
        </div>
        {detail && <div className="kit-row-detail">{detail}</div>}
      </div>
      {actions && <div className="kit-row-actions">{actions}</div>}
    </div>
  );
}
