// The shell's self-update page API.
import { invoke } from './core';

export interface Update {
  version: string;
  body?: string;
}

export const check = (headers?: Record<string, string>) =>
  invoke<Update | null>('plugin:updater|check', { headers: headers ?? {} });
export const downloadAndInstall = () => invoke<void>('plugin:updater|download_and_install');
