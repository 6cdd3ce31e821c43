// The shell's core page API: commands to the back end.

interface ShellIpc {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, id: number, fn: (event: ShellEvent<unknown>) => void): void;
  unlisten(event: string, id: number): void;
}

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

declare global {
  interface Window {
    __VANTLE_IPC__?: ShellIpc;
  }
}

export function ipc(): ShellIpc {
  const bridge = window.__VANTLE_IPC__;
  if (!bridge) throw new Error('not running inside the desktop shell');
  return bridge;
}

/** True when the page runs inside the desktop shell. */
export function isShell(): boolean {
  return typeof window !== 'undefined' && window.__VANTLE_IPC__ !== undefined;
}

/** Calls one command; resolves with its answer, rejects with its text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  return ipc().invoke(cmd, args) as Promise<T>;
}
