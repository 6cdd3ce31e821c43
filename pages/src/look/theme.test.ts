import { afterEach, describe, expect, it, vi } from 'vitest';

function fakeSystem(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
  };
  vi.stubGlobal('matchMedia', () => query);
  return (next: boolean) => {
    dark = next;
    listeners.forEach((fn) => fn());
  };
}

afterEach(() => vi.unstubAllGlobals());

async function start(stored?: string) {
  if (stored !== undefined) window.localStorage.setItem('vantle.theme.v1', stored);
  vi.resetModules();
  const theme = await import('./theme');
  theme.startTheme();
  return theme;
}

const pageTheme = () => document.documentElement.dataset.theme;

describe('theme', () => {
  it('follows the system while the mode is "system", without a reload', async () => {
    const setSystem = fakeSystem(false);
    await start();
    expect(pageTheme()).toBe('light');
    setSystem(true);
    expect(pageTheme()).toBe('dark');
    expect(document.documentElement.style.colorScheme).toBe('dark');
  });

  it('holds a chosen mode whatever the system does, and stores it', async () => {
    const setSystem = fakeSystem(false);
    const theme = await start();
    theme.setThemeMode('dark');
    setSystem(false);
    expect(pageTheme()).toBe('dark');
    expect(window.localStorage.getItem('vantle.theme.v1')).toBe('dark');
  });

  it.each([['light', 'light'], ['dark', 'dark'], ['sepia', 'system'], ['"dark"', 'system']])(
    'reads a stored %s as %s',
    async (stored, mode) => {
      fakeSystem(false);
      const theme = await start(stored);
      expect(theme.currentTheme().mode).toBe(mode);
    },
  );
});
