import { useCallback, useState } from 'react';
import { DEFAULT_INSTALLED, isStandard } from '../registry/registry';
import { readInstalled, writeInstalled } from './installed';

export function useInstalled() {
  const [installed, setInstalled] = useState<string[]>(() => readInstalled(DEFAULT_INSTALLED));

  const change = useCallback((next: (prev: string[]) => string[]) => {
    setInstalled((prev) => {
      const list = next(prev);
      if (list !== prev) writeInstalled(list);
      return list;
    });
  }, []);

  const install = useCallback((id: string) => change((prev) => (prev.includes(id) ? prev : [...prev, id])), [change]);
  const uninstall = useCallback(
    (id: string) => change((prev) => (isStandard(id) || !prev.includes(id) ? prev : prev.filter((x) => x !== id))),
    [change],
  );
  const isInstalled = useCallback((id: string) => installed.includes(id), [installed]);
  return { installed, install, uninstall, isInstalled };
}
