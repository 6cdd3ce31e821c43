// Test builds only: a way to make a named boundary's content throw while it
// draws, so the end-to-end tests can see a panel fail in the real window.
// `window.__vantleFault.set('settings')` breaks it, `.set(null)` mends it.

type Listener = () => void;

let broken: string | null = null;
const listeners = new Set<Listener>();

export const faultHooks = import.meta.env.MODE === 'test';

export function brokenPart(): string | null {
  return broken;
}

export function setBrokenPart(name: string | null) {
  broken = name;
  for (const l of [...listeners]) l();
}

export function onFaultChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
