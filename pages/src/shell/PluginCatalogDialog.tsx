import { Button, List, Modal, Row } from '../kit';
import { isStandard, pluginCatalog } from '../registry/registry';
import type { useInstalled } from './useInstalled';
import { railLabel } from './railText';

interface Props {
  installed: ReturnType<typeof useInstalled>;
  onClose(): void;
}

/** Adding and removing plugins. The full catalogue (registry search, asks, access) grows here. */
export function PluginCatalogDialog({ installed, onClose }: Props) {
  return (
    <Modal title="Plugins" onClose={onClose}>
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
    </Modal>
  );
}
