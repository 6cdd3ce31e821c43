// The modules that make up the app: the core ones and every plugin found in
// plugins/<id>/index.tsx of the build. There is no list to edit.
import { activeEdition } from '../edition/collectives';
import type { EditionConfig } from '../edition/editions';
import { coreModules } from './core';
import type { VantleModule, VantlePlugin } from './types';

function isPlugin(value: unknown): value is VantlePlugin {
  if (!value || typeof value !== 'object') return false;
  const v = value as Partial<VantlePlugin>;
  return typeof v.id === 'string' && !!v.Panel && v.kind === 'plugin';
}

/** Every plugin record exported by a module file of the build. */
export function collectPlugins(files: Record<string, Record<string, unknown>>): VantlePlugin[] {
  const found = new Map<string, VantlePlugin>();
  for (const file of Object.values(files))
    for (const value of Object.values(file)) if (isPlugin(value) && !found.has(value.id)) found.set(value.id, value);
  return [...found.values()];
}

export const allPlugins = collectPlugins(
  import.meta.glob<Record<string, unknown>>('../../plugins/*/index.tsx', { eager: true }),
);

const EXTRA_PLUGINS: string[] = [];

const unique = (ids: string[]) => [...new Set(ids)];

export function defaultInstalledFor(edition: EditionConfig): string[] {
  return unique(['agent', ...edition.custom, ...edition.plugins]);
}

export function releasePluginsFor(edition: EditionConfig): string[] {
  return unique([...defaultInstalledFor(edition), ...edition.optional, ...EXTRA_PLUGINS]);
}

export function rankIn(edition: EditionConfig, module: VantleModule): number {
  const at = edition.rail?.indexOf(module.id) ?? -1;
  return at >= 0 ? at - 1000 : module.order;
}

export function catalogFor(edition: EditionConfig, plugins: VantlePlugin[]): VantlePlugin[] {
  const release = releasePluginsFor(edition);
  return plugins
    .filter((p) => release.includes(p.id))
    .sort((a, b) => rankIn(edition, a) - rankIn(edition, b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export const DEFAULT_INSTALLED = defaultInstalledFor(activeEdition);
export const RELEASE_PLUGINS = releasePluginsFor(activeEdition);
export const rank = (module: VantleModule) => rankIn(activeEdition, module);
export const pluginCatalog = catalogFor(activeEdition, allPlugins);

export function getModule(id: string): VantleModule | undefined {
  return coreModules.find((m) => m.id === id) ?? pluginCatalog.find((p) => p.id === id);
}

export const isStandard = (id: string) => id === 'agent';

export { coreModules };
export { instance } from '../edition/collectives';
