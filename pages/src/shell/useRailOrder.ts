import { useCallback, useState } from 'react';
import { moveTo, ORDER_KEY, readOrder, storeOrder } from './railOrder';
import { removeKey } from '../edition/storage';

export function useRailOrder() {
  const [order, setOrder] = useState<string[] | null>(() => readOrder());

  const move = useCallback((current: string[], id: string, index: number) => {
    const next = moveTo(current, id, index);
    storeOrder(next);
    setOrder(next.length ? next : null);
  }, []);

  const reset = useCallback(() => {
    removeKey(ORDER_KEY);
    setOrder(null);
  }, []);

  return { order, move, reset, custom: order !== null };
}
