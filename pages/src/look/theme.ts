// Light or dark: the member's choice, or the system's while it is "system".
import { createListeners } from '../kit/listeners';

export type ThemeMode = 'light' | 'dark' | 'system';
const KEY = 'vantle.theme.v1';

export function readThemeMode(): ThemeMode {
  try {
    const raw = window.localStorage.getItem(KEY);
    return raw === 'light' || raw === 'dark' ? raw : 'system';
  } catch {
    return 'system';
  }
}

function systemQuery(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;
}

export function isDark(mode: ThemeMode): boolean {
  return mode === 'dark' || (mode === 'system' && !!systemQuery()?.matches);
}

const listeners = createListeners();
let mode: ThemeMode = 'system';
let dark = false;

function apply(): void {
  dark = isDark(mode);
  const root = document.documentElement;
  root.dataset.theme = dark ? 'dark' : 'light';
  root.style.colorScheme = dark ? 'dark' : 'light';
  listeners.notify();
}

/** Reads the stored mode, applies it and follows the system from now on. */
export function startTheme(): void {
  mode = readThemeMode();
  apply();
  systemQuery()?.addEventListener('change', () => {
    if (mode === 'system') apply();
  });
}

export function setThemeMode(next: ThemeMode): void {
  mode = next;
  try {
    window.localStorage.setItem(KEY, next);
  } catch {
    /* the choice still holds for this page */
  }
  apply();
}

export const subscribeTheme = listeners.subscribe;

export const currentTheme = () => ({ mode, dark });
