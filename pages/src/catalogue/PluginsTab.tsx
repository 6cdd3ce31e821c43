import { useState, type RefObject } from 'react';
import type { EditionConfig } from '../edition/editions';
import { inputClass, List, Sections } from '../kit';
import type { VantlePlugin } from '../registry/types';
import { AskForm } from './AskForm';
import { useAsks } from './asks';
import { AsksSection } from './AsksSection';
import { OrderSection, type RailOrderControls } from './OrderSection';
import { PluginRow } from './PluginRow';
import type { RegistryReading } from './asks';
import type { RegistryEntry } from './registryTypes';
import { SearchResults } from './SearchResults';
import { emptyTierText, pluginsOfTier, pluginTiers, tierOf } from './tiers';

export interface InstalledControls {
  installed: string[];
  install(id: string): void;
  uninstall(id: string): void;
}

interface Props {
  edition: EditionConfig;
  catalogue: VantlePlugin[];
  installed: InstalledControls;
  rail: RailOrderControls;
  registry: RegistryReading;
  open(id: string): void;
  searchRef?: RefObject<HTMLInputElement | null>;
}

/** Search, order, the tiers and the asks; or the ask form when one is open. */
export function PluginsTab({ edition, catalogue, installed, rail, registry, open, searchRef }: Props) {
  const name = edition.instance.name;
  const base = edition.asks?.base || undefined;
  const [search, setSearch] = useState('');
  const [form, setForm] = useState<{ entry: RegistryEntry | null; title: string } | null>(null);
  const [asksRead, setAsksRead] = useState(0);
  // Read whenever the asks or the form come into view, and after a filing.
  const asks = useAsks(base, `${asksRead}:${form ? 'form' : search.trim() ? 'search' : 'list'}`);

  const row = (p: VantlePlugin) => (
    <PluginRow
      key={p.id}
      plugin={p}
      market={tierOf(edition, p.id) === 'market'}
      installed={installed.installed.includes(p.id)}
      standard={p.id === 'agent'}
      install={installed.install}
      uninstall={installed.uninstall}
      open={open}
    />
  );

  if (form) {
    return (
      <AskForm
        edition={edition}
        entry={form.entry}
        initialTitle={form.title}
        catalogue={catalogue}
        registry={registry.entries}
        asks={asks.list}
        back={() => setForm(null)}
        filed={() => setAsksRead((n) => n + 1)}
      />
    );
  }

  return (
    <>
      <input
        className={inputClass}
        type="search"
        aria-label="Search every plugin that exists"
        placeholder="Search every plugin that exists"
        ref={searchRef}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {search.trim() ? (
        <SearchResults
          text={search}
          instanceName={name}
          hasBase={!!base}
          catalogue={catalogue}
          registry={registry}
          row={row}
          ask={(entry, title) => setForm({ entry, title })}
        />
      ) : (
        <>
          <OrderSection rail={rail} />
          {pluginTiers.map((tier) => {
            const plugins = pluginsOfTier(edition, catalogue, tier.id);
            return (
              <Sections key={tier.id} label={tier.title} lede={tier.line(name)}>
                {plugins.length ? <List>{plugins.map(row)}</List> : <p className="catalogue-small">{emptyTierText(tier.id, name)}</p>}
              </Sections>
            );
          })}
          <AsksSection instanceName={name} hasBase={!!base} asks={asks} askNew={() => setForm({ entry: null, title: '' })} retry={() => setAsksRead((n) => n + 1)} />
        </>
      )}
    </>
  );
}
