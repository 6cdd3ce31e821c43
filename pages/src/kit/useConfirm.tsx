import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { ConfirmDialog, type ConfirmOptions } from './ConfirmDialog';

/**
 * Asks a question in the kit's confirmation and answers true or false.
 *
 *   const { askToConfirm, dialog } = useConfirm();
 *   if (!(await askToConfirm({ title: 'Remove it?', confirmLabel: 'Remove', tone: 'danger' }))) return;
 *   ...
 *   return <>{...}{dialog}</>;
 *
 * A second question while one is open answers the first false. Unmounting answers false.
 */
export function useConfirm(): { askToConfirm(options: ConfirmOptions): Promise<boolean>; dialog: ReactNode } {
  const [asking, setAsking] = useState<ConfirmOptions | null>(null);
  const pending = useRef<((yes: boolean) => void) | null>(null);

  const settle = useCallback((yes: boolean) => {
    const answer = pending.current;
    pending.current = null;
    setAsking(null);
    answer?.(yes);
  }, []);

  const askToConfirm = useCallback((options: ConfirmOptions) => {
    pending.current?.(false);
    return new Promise<boolean>((resolve) => {
      pending.current = resolve;
      setAsking(options);
    });
  }, []);

  useEffect(() => () => pending.current?.(false), []);

  const dialog = asking ? <ConfirmDialog {...asking} onConfirm={() => settle(true)} onCancel={() => settle(false)} /> : null;
  return { askToConfirm, dialog };
}
