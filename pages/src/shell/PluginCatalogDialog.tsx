import { X } from 'lucide-react';
import { useEffect } from 'react';
import { Button, List, Row } from '../kit';
import { isStandard, pluginCatalog } from '../registry/registry';
import type { useInstalled } from './useInstalled';
import { railLabel } from './railText';

interface Props {
  installed: ReturnType<typeof useInstalled>;
  onClose(): void;
}

/** Adding and removing plugins. The full catalogue (registry search, asks, access) grows here. */
export function PluginCatalogDialog({ installed, onClose }: Props) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  return (
    <div className="dialog-backdrop" onClick={onClose}>
      <div className="dialog" role="dialog" aria-modal="true" aria-label="Plugins" onClick={(e) => e.stopPropagation()}>
        <div className="dialog-head">
          <h2>Plugins</h2>
          <Button variant="quiet" icon={X} aria-label="Close" onClick={onClose} />
        </div>
        <List>
          {pluginCatalog.map((p) => (
            <Row
              key={p.id}
              icon={<p.icon size={18} aria-hidden />}
              title={railLabel(p)}
              detail={p.tagline}
              actions={
                isStandard(p.id) ? null : installed.isInstalled(p.id) ? (
                  <Button onClick={() => installed.uninstall(p.id)}>Remove</Button>
                ) : (
                  <Button variant="primary" onClick={() => installed.install(p.id)}>Add</Button>
                )
              }
            />
          ))}
        </List>
      </div>
    </div>
  );
}
