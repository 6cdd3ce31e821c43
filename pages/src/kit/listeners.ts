// The listeners of a small store: readers subscribe (React's
// useSyncExternalStore among them) and hear every change. Notifying walks a
// copy, so a listener that unsubscribes itself or another never skips anyone.

export interface Listeners {
  /** Adds a listener; answers the function that removes it. */
  subscribe(listener: () => void): () => void;
  /** Tells every listener that something changed. */
  notify(): void;
}

export function createListeners(): Listeners {
  const listeners = new Set<() => void>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    notify() {
      for (const listener of [...listeners]) listener();
    },
  };
}
