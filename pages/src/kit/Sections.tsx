import type { ReactNode } from 'react';
import type { ModuleIcon } from '../registry/types';
import { Eyebrow } from './Eyebrow';

interface Props {
  label: ReactNode;
  icon?: ModuleIcon;
  aside?: ReactNode;
  lede?: ReactNode;
  children?: ReactNode;
}

/** One section of a panel: a label, an optional item at the right and a lede. */
export function Sections({ label, icon, aside, lede, children }: Props) {
  return (
    <section className="kit-section">
      <div className="kit-section-head">
        <Eyebrow icon={icon}>{label}</Eyebrow>
        {aside}
      </div>
      {lede && <p className="kit-section-lede">{lede}</p>}
      {children}
    </section>
  );
}
