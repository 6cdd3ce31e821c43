// Searching the app's own plugins and the shared registry: every word of the
// search must occur somewhere in what the item says about itself.
import type { VantlePlugin } from '../registry/types';
import type { RegistryEntry } from './registryTypes';

export function searchWords(text: string): string[] {
  return text.toLowerCase().split(/\s+/).filter(Boolean);
}

const matchesAll = (words: string[], haystack: (string | undefined)[]) => {
  const text = haystack.filter(Boolean).join(' ').toLowerCase();
  return words.length > 0 && words.every((w) => text.includes(w));
};

export const pluginMatches = (p: VantlePlugin, words: string[]) => matchesAll(words, [p.id, p.title, p.tagline, p.backend]);

export const entryMatches = (e: RegistryEntry, words: string[]) =>
  matchesAll(words, [e.id, e.title, e.tagline, e.backend, e.madeFor]);

/** Where a registry plugin lives today, in a line. */
export function placeLine(e: RegistryEntry): string {
  if (e.madeFor) return `Made for ${e.madeFor}`;
  const names = (e.editions ?? []).map((x) => x.name).filter(Boolean);
  if (names.length) return `In ${names.join(', ')}`;
  if (e.held) return 'Built, not in any app yet';
  return "In other collectives' apps";
}

export interface LookAlike {
  id: string;
  title: string;
  line: string;
}

/** Up to four plugins that may already do what a new ask names: the app's own first. */
export function lookAlikes(title: string, catalogue: VantlePlugin[], registry: RegistryEntry[], instanceName: string): LookAlike[] {
  const words = searchWords(title);
  if (title.trim().length < 3 || !words.length) return [];
  const own = catalogue
    .filter((p) => matchesAll(words, [p.title, p.tagline]))
    .map((p) => ({ id: p.id, title: p.title, line: `Already in ${instanceName}` }));
  const ids = new Set(catalogue.map((p) => p.id));
  const elsewhere = registry
    .filter((e) => !ids.has(e.id) && matchesAll(words, [e.title, e.tagline]))
    .map((e) => ({ id: e.id, title: e.title, line: placeLine(e) }));
  return [...own, ...elsewhere].slice(0, 4);
}
