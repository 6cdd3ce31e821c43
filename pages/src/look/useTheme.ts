import { useSyncExternalStore } from 'react';
import { currentTheme, setThemeMode, subscribeTheme, type ThemeMode } from './theme';

const snapshot = () => `${currentTheme().mode}|${currentTheme().dark ? 1 : 0}`;

export function useTheme(): { mode: ThemeMode; dark: boolean; setMode: (mode: ThemeMode) => void } {
  const [mode, dark] = useSyncExternalStore(subscribeTheme, snapshot).split('|');
  return { mode: mode as ThemeMode, dark: dark === '1', setMode: setThemeMode };
}
