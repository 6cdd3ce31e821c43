// Which edition and collective this page speaks for, derived once at load.
import { editionConfigs, type EditionConfig, type Instance } from './editions';
import { hosts } from './hosts';
import { collectivePrefix, readCollectiveItemWith, readJson, writeJson } from './storage';

export interface Collectives {
  buildEdition: EditionConfig;
  joinableCollectives: EditionConfig[];
  joinedCollectives: EditionConfig[];
  activeEdition: EditionConfig;
}

function storedList(key: string): string[] {
  const value = readJson(key);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

export function deriveCollectives(table: Record<string, EditionConfig>): Collectives {
  const buildEdition = table.vantle ?? table.tovrin;
  const joinableCollectives = [
    buildEdition,
    ...buildEdition.joinable.filter((id) => table[id]).map((id) => table[id]),
  ];
  const joinedIds = storedList('vantle.collectives.v1');
  const joinedCollectives = joinableCollectives.filter(
    (e) => e.id === buildEdition.id || joinedIds.includes(e.id),
  );
  const choice = readJson('vantle.collective.v1');
  const activeEdition = joinedCollectives.find((e) => e.id === choice) ?? buildEdition;
  return { buildEdition, joinableCollectives, joinedCollectives, activeEdition };
}

export const { buildEdition, joinableCollectives, joinedCollectives, activeEdition } =
  deriveCollectives(editionConfigs);

/** "company" where the collective has an operations console. */
export const groupWord = activeEdition.ops ? 'company' : 'collective';

export const storagePrefix = collectivePrefix(activeEdition.id, buildEdition.id);
export const collectiveSecretPrefix = storagePrefix ? `collective${storagePrefix}` : '';

export const instance: Instance & { ostravineBase: string; matrixHomeserver: string } = {
  ...activeEdition.instance,
  ostravineBase: activeEdition.origin,
  matrixHomeserver: hosts.matrix,
};

export function switchCollective(id: string): void {
  writeJson('vantle.collective.v1', id);
  window.location.reload();
}

export function joinCollective(id: string): void {
  const joined = storedList('vantle.collectives.v1');
  if (!joined.includes(id)) writeJson('vantle.collectives.v1', [...joined, id]);
  switchCollective(id);
}

// Leaving a collective that isn't open changes the joined list without a reload.
let joinedNow = joinedCollectives;
const joinedListeners = new Set<() => void>();

/** The joined collectives as they are now (the list above is as they were at load). */
export const currentJoined = (): EditionConfig[] => joinedNow;

export function subscribeJoined(listener: () => void): () => void {
  joinedListeners.add(listener);
  return () => joinedListeners.delete(listener);
}

export function leaveCollective(id: string): void {
  writeJson(
    'vantle.collectives.v1',
    storedList('vantle.collectives.v1').filter((c) => c !== id),
  );
  const choice = readJson('vantle.collective.v1');
  const chosen = typeof choice === 'string' ? choice : buildEdition.id;
  if (chosen === id) {
    switchCollective(buildEdition.id);
    return;
  }
  joinedNow = deriveCollectives(editionConfigs).joinedCollectives;
  for (const listener of joinedListeners) listener();
}

export function readCollectiveItem(collective: string, key: string): string | null {
  return readCollectiveItemWith(collectivePrefix(collective, buildEdition.id), key);
}
