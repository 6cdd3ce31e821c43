import { useState, type RefObject } from 'react';
import type { EditionConfig } from '../edition/editions';
import type { VantlePlugin } from '../registry/types';
import { AccessTab } from './AccessTab';
import { useRegistry } from './asks';
import type { RailOrderControls } from './OrderSection';
import { PluginsTab, type InstalledControls } from './PluginsTab';
import { addedLine } from './tiers';
import './catalogue.css';

interface Props {
  edition: EditionConfig;
  catalogue: VantlePlugin[];
  installed: InstalledControls;
  rail: RailOrderControls;
  open(id: string): void;
  /** The search field, which takes the focus when the dialog opens. */
  searchRef?: RefObject<HTMLInputElement | null>;
}

/** The body of the Plugins dialog: the count line, the tabs and the tab shown. */
export function Catalogue({ edition, catalogue, installed, rail, open, searchRef }: Props) {
  const [tab, setTab] = useState<'plugins' | 'access'>('plugins');
  // Read once per opening of the dialog.
  const registry = useRegistry(edition.asks?.base || undefined);
  const name = edition.instance.name;
  const hasAccess = !!edition.access?.base;
  const onAccess = hasAccess && tab === 'access';
  return (
    <div className="catalogue">
      <p className="catalogue-line">{onAccess ? `Who in ${name} can use each plugin, and how much.` : addedLine(catalogue, installed.installed)}</p>
      {hasAccess && (
        <div className="catalogue-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === 'plugins'} onClick={() => setTab('plugins')}>
            Plugins
          </button>
          <button type="button" role="tab" aria-selected={tab === 'access'} onClick={() => setTab('access')}>
            Who can use what
          </button>
        </div>
      )}
      {onAccess ? (
        <AccessTab instanceName={name} plugins={catalogue.filter((p) => installed.installed.includes(p.id))} />
      ) : (
        <PluginsTab edition={edition} catalogue={catalogue} installed={installed} rail={rail} registry={registry} open={open} searchRef={searchRef} />
      )}
    </div>
  );
}
