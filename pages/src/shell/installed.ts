// The member's installed plugins, per collective. A default the member
// removed stays removed; a default added to the edition later arrives once.
import { readJson, writeJson } from '../edition/storage';

export const INSTALLED_KEY = 'vantle.installed.v2';
export const SEEN_KEY = 'vantle.installed.seen.v1';

const strings = (v: unknown): string[] | null =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : null;
const unique = (ids: string[]) => [...new Set(ids)];

function hasKey(key: string): boolean {
  try {
    return window.localStorage.getItem(key) !== null;
  } catch {
    return false;
  }
}

export function readInstalled(defaults: string[]): string[] {
  const stored = strings(readJson(INSTALLED_KEY));
  if (!stored) {
    writeJson(SEEN_KEY, defaults);
    writeJson(INSTALLED_KEY, defaults);
    return [...defaults];
  }
  // Missing and unreadable differ here: a missing list predates it, so the
  // defaults of that time count as seen; an unreadable one counts as empty.
  const seen = hasKey(SEEN_KEY)
    ? (strings(readJson(SEEN_KEY)) ?? [])
    : defaults.filter((id) => id !== 'agent' && id !== 'invite');
  const fresh = defaults.filter((id) => !seen.includes(id) && !stored.includes(id));
  writeJson(SEEN_KEY, unique([...seen, ...defaults]));
  const installed = unique([...stored, ...fresh]);
  if (!installed.includes('agent')) installed.push('agent');
  writeJson(INSTALLED_KEY, installed);
  return installed;
}

export function writeInstalled(ids: string[]): void {
  writeJson(INSTALLED_KEY, ids);
}
