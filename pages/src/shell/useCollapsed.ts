import { useCallback, useEffect, useState } from 'react';

const KEY = 'vantle.rail.collapsed.v1';

function read(): boolean {
  try {
    return window.localStorage.getItem(KEY) === '1';
  } catch {
    return false;
  }
}

/** Names beside the icons, or icons only; Ctrl+\ (Cmd+\ on a Mac) toggles it anywhere. */
export function useCollapsed() {
  const [collapsed, setCollapsed] = useState(read);

  const toggle = useCallback(() => {
    setCollapsed((prev) => {
      try {
        window.localStorage.setItem(KEY, prev ? '0' : '1');
      } catch {
        /* the rail still changes for this page */
      }
      return !prev;
    });
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key === '\\') {
        e.preventDefault();
        toggle();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [toggle]);

  return { collapsed, toggle };
}
