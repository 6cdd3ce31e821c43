import { X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { Catalogue } from '../catalogue/Catalogue';
import type { RailOrderControls } from '../catalogue/OrderSection';
import type { InstalledControls } from '../catalogue/PluginsTab';
import { activeEdition } from '../edition/collectives';
import { Button } from '../kit';
import { pluginCatalog } from '../registry/registry';

interface Props {
  installed: InstalledControls;
  rail: RailOrderControls;
  open(id: string): void;
  onClose(): void;
}

/** The "Plugins" dialog over the whole window; the focus goes back to the rail's button when it closes. */
export function PluginCatalogDialog({ installed, rail, open, onClose }: Props) {
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      (document.querySelector<HTMLElement>('.rail [data-module="plugins"]') ?? opener)?.focus();
    };
  }, [onClose]);

  return (
    <div className="dialog-backdrop" onClick={onClose}>
      <div ref={card} className="dialog dialog-wide" role="dialog" aria-modal="true" aria-label="Plugins" onClick={(e) => e.stopPropagation()}>
        <div className="dialog-head">
          <h2>Plugins</h2>
          <Button variant="quiet" icon={X} aria-label="Close plugins" onClick={onClose} />
        </div>
        <Catalogue edition={activeEdition} catalogue={pluginCatalog} installed={installed} rail={rail} open={open} />
      </div>
    </div>
  );
}
