import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { activeEdition } from '../edition/collectives';
import { writeJson } from '../edition/storage';
import { applySkin, loadStoredSkin, SKIN_KEY } from './applySkin';
import { emptySkin, type Skin } from './skin';
import { useTheme } from './useTheme';

interface SkinValue {
  skin: Skin;
  update(partial: Partial<Skin>): void;
  set(skin: Partial<Skin>): void;
  reset(): void;
}

const SkinContext = createContext<SkinValue | null>(null);

export function SkinProvider({ children }: { children: ReactNode }) {
  const [skin, setSkin] = useState<Skin>(() => loadStoredSkin(activeEdition.defaultSkin));
  const { dark } = useTheme();

  useEffect(() => applySkin(skin, dark), [skin, dark]);

  const change = useCallback((next: (prev: Skin) => Skin) => {
    setSkin((prev) => {
      const skin = next(prev);
      writeJson(SKIN_KEY, skin);
      return skin;
    });
  }, []);

  const value = useMemo<SkinValue>(
    () => ({
      skin,
      update: (partial) => change((prev) => ({ ...prev, ...partial })),
      set: (s) => change(() => ({ ...emptySkin, ...s })),
      reset: () => change(() => emptySkin),
    }),
    [skin, change],
  );
  return <SkinContext.Provider value={value}>{children}</SkinContext.Provider>;
}

export function useSkin(): SkinValue {
  const value = useContext(SkinContext);
  if (!value) throw new Error('useSkin must be used within <SkinProvider>');
  return value;
}
