// Keeps each collective's page data apart on one computer: while a second
// collective is open, every "vantle." key of local storage is redirected to
// "vantle@<collective>." except the few keys all collectives share.

export const SHARED_KEYS: readonly string[] = [
  'vantle.collective.v1',
  'vantle.collectives.v1',
  'vantle.whats-new.v1',
  'vantle.theme.v1',
  'vantle.rail.collapsed.v1',
];

/** "" for the build's own collective, else "@<id>.". */
export function collectivePrefix(collective: string, buildId: string): string {
  return collective === buildId ? '' : `@${collective}.`;
}

/** The key a collective's page really uses for a module's key. */
export function scopedKey(key: string, prefix: string): string {
  if (!prefix || !key.startsWith('vantle.') || SHARED_KEYS.includes(key)) return key;
  return `vantle${prefix}${key.slice('vantle.'.length)}`;
}

const original = {
  getItem: Storage.prototype.getItem,
  setItem: Storage.prototype.setItem,
  removeItem: Storage.prototype.removeItem,
};

/**
 * Redirects the local storage of this page to the collective's keys. Session
 * storage is left alone. Answers a function that undoes it (tests use it).
 */
export function scopeStorageToCollective(prefix: string): () => void {
  if (!prefix) return () => {};
  const target = window.localStorage;
  const proto = Storage.prototype;
  proto.getItem = function (this: Storage, key: string) {
    return original.getItem.call(this, this === target ? scopedKey(String(key), prefix) : key);
  };
  proto.setItem = function (this: Storage, key: string, value: string) {
    original.setItem.call(this, this === target ? scopedKey(String(key), prefix) : key, value);
  };
  proto.removeItem = function (this: Storage, key: string) {
    original.removeItem.call(this, this === target ? scopedKey(String(key), prefix) : key);
  };
  return () => {
    proto.getItem = original.getItem;
    proto.setItem = original.setItem;
    proto.removeItem = original.removeItem;
  };
}

/** Reads another collective's key, past this page's own redirection. */
export function readCollectiveItemWith(prefix: string, key: string): string | null {
  try {
    return original.getItem.call(window.localStorage, scopedKey(key, prefix));
  } catch {
    return null;
  }
}

/** JSON from local storage, or undefined when missing or unreadable. */
export function readJson(key: string): unknown {
  try {
    const text = window.localStorage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Writes JSON; storage failures (full, blocked) are ignored. */
export function writeJson(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    /* nothing to do: the page keeps its state in memory */
  }
}

/** Text from local storage, or null when missing or unreadable. */
export function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes text as it is; answers false when storage refused it (full, blocked). */
export function writeText(key: string, text: string): boolean {
  try {
    window.localStorage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    /* ignored like a failed write */
  }
}
