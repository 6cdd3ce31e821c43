// Where each plugin sits in the catalogue: the standard one, the ones made for
// this collective, the starters and the market of everything else.
import type { EditionConfig } from '../edition/editions';
import type { VantlePlugin } from '../registry/types';

export type TierId = 'standard' | 'starter' | 'custom' | 'market';

export interface Tier {
  id: TierId;
  title: string;
  /** The line under the title; the custom tier's names the collective. */
  line(instanceName: string): string;
}

export const pluginTiers: Tier[] = [
  { id: 'standard', title: 'Standard', line: () => 'Always here' },
  { id: 'starter', title: 'Starter', line: () => 'Suggested to begin with' },
  { id: 'custom', title: 'Custom', line: (name) => `Made for ${name}` },
  { id: 'market', title: 'Market', line: () => 'Made by a collective, offered to others' },
];

const STARTERS = ['magazine', 'chat', 'meet'];

/** Standard first, then made for this collective, then starter; the rest is market. */
export function tierOf(edition: EditionConfig, id: string): TierId {
  if (id === 'agent') return 'standard';
  if (edition.custom.includes(id)) return 'custom';
  if (STARTERS.includes(id)) return 'starter';
  return 'market';
}

export function pluginsOfTier(edition: EditionConfig, catalogue: VantlePlugin[], tier: TierId): VantlePlugin[] {
  return catalogue.filter((p) => tierOf(edition, p.id) === tier);
}

export const emptyTierText = (tier: TierId, instanceName: string) =>
  tier === 'custom'
    ? `Nothing made for ${instanceName} yet. A plugin for your own process or rituals goes here.`
    : tier === 'market'
      ? 'Nothing from other collectives yet. Plugins they make and share will show here.'
      : 'None.';

/** The header's count line: only installed ids that the catalogue holds count. */
export function addedLine(catalogue: VantlePlugin[], installed: string[]): string {
  const added = catalogue.filter((p) => installed.includes(p.id)).length;
  const lab = catalogue.some((p) => p.lab)
    ? ' Lab plugins are early and here for testing, so they may change or go away.'
    : '';
  return `${added} of ${catalogue.length} added. Notes, Settings and Profile are always here.${lab}`;
}
