// The shell's self-update page API.
import { invoke } from './core';
import { listen } from './event';

export interface Update {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const check = (headers?: Record<string, string>) =>
  invoke<Update | null>('plugin:updater|check', { headers: headers ?? {} });

/** Downloads the update the last check found, verifies and installs it; events reach `onEvent` in order. */
export async function downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const stop = onEvent ? await listen<DownloadEvent>('updater://download', (e) => onEvent(e.payload)) : undefined;
  try {
    await invoke<void>('plugin:updater|download_and_install');
  } finally {
    stop?.();
  }
}
