import { useEffect, useRef } from 'react';
import { Catalogue } from '../catalogue/Catalogue';
import type { RailOrderControls } from '../catalogue/OrderSection';
import type { InstalledControls } from '../catalogue/PluginsTab';
import { activeEdition } from '../edition/collectives';
import { Modal } from '../kit';
import { pluginCatalog } from '../registry/registry';

interface Props {
  installed: InstalledControls;
  rail: RailOrderControls;
  open(id: string): void;
  onClose(): void;
}

/** The "Plugins" dialog over the whole window; the focus goes back to the rail's button when it closes. */
export function PluginCatalogDialog({ installed, rail, open, onClose }: Props) {
  const search = useRef<HTMLInputElement>(null);
  // The web view doesn't focus a button on a click, so the modal may have no opener to go back
  // to: the focus goes to the rail's Plugins button, after the modal has given back its own.
  useEffect(() => () => document.querySelector<HTMLElement>('.rail [data-module="plugins"]')?.focus(), []);
  return (
    <Modal title="Plugins" size="lg" closeLabel="Close plugins" initialFocus={search} onClose={onClose} className="catalogue-dialog">
      <Catalogue edition={activeEdition} catalogue={pluginCatalog} installed={installed} rail={rail} open={open} searchRef={search} />
    </Modal>
  );
}
