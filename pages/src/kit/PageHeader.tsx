import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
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

// True while the lede holds more than its two lines show.
function useClipped(lede: ReactNode) {
  const ref = useRef<HTMLParagraphElement>(null);
  const [clipped, setClipped] = useState(false);
  useLayoutEffect(() => {
    const p = ref.current;
    if (!p) return;
    const measure = () => setClipped(p.scrollHeight > p.clientHeight + 1);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(measure);
    watch.observe(p);
    return () => watch.disconnect();
  }, [lede]);
  return { ref, clipped };
}

/**
 * A panel's header. The eyebrow and lede lines are kept even when empty, so
 * every panel's header has the same height and switching modules never moves
 * the body up or down. A lede longer than its two lines stays reachable: "More"
 * shows the whole of it.
 */
export function PageHeader({ icon: Icon, eyebrow, title, lede, actions, children }: Props) {
  const [expanded, setExpanded] = useState(false);
  const { ref, clipped } = useClipped(lede);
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
        <div className="kit-header-lede-box" data-expanded={expanded}>
          <p ref={ref} className="kit-header-lede" aria-hidden={lede ? undefined : true}>
            {lede}
          </p>
          {(clipped || expanded) && (
            <button type="button" className="kit-header-more" aria-expanded={expanded} onClick={() => setExpanded((e) => !e)}>
              {expanded ? 'Less' : 'More'}
            </button>
          )}
        </div>
      </div>
      {actions && <div className="kit-header-actions">{actions}</div>}
      {children && <div className="kit-header-extra">{children}</div>}
    </header>
  );
}
