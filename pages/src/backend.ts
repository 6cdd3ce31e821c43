// The page's way to the back end. The shell's API modules are loaded only
// when first used, so a page opened in a plain browser never loads them.

type CoreApi = typeof import('./shell-api/core');
type EventApi = typeof import('./shell-api/event');

export function inDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.__VANTLE_IPC__ !== undefined;
}

let core: Promise<CoreApi> | undefined;
let events: Promise<EventApi> | undefined;

/** Calls one back-end command; rejects with the back end's own text. */
export async function invokeBackend<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  core ??= import('./shell-api/core');
  const api = await core;
  try {
    return await api.invoke<T>(command, args);
  } catch (e) {
    throw new Error(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));
  }
}

/** Subscribes to one back-end event; resolves with the function that ends it. */
export async function listenBackend<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  events ??= import('./shell-api/event');
  const api = await events;
  return api.listen<T>(event, (e) => handler(e.payload));
}

let version: Promise<string | null> | undefined;

/** The application version, read once: null outside the shell, "unknown" when it can't be read. */
export function readAppVersion(): Promise<string | null> {
  version ??= inDesktopShell()
    ? import('./shell-api/app').then((app) => app.getVersion()).catch(() => 'unknown')
    : Promise.resolve(null);
  return version;
}
