// The shell's event page API: events from the back end, in order.
import { invoke, ipc, type ShellEvent } from './core';

export type { ShellEvent };
export type UnlistenFn = () => void;

export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const id = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' } });
  ipc().listen(event, id, handler as (event: ShellEvent<unknown>) => void);
  return () => {
    ipc().unlisten(event, id);
    void invoke('plugin:event|unlisten', { event, eventId: id });
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}
