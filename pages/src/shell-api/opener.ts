// The shell's opener page API: addresses open in the system browser.
import { invoke } from './core';

export const openUrl = (url: string) => invoke<void>('plugin:opener|open_url', { url });
