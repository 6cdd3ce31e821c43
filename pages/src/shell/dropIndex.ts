// Where a dragged rail plugin lands.

/** True when the drop side follows the pointer's height rather than its width. */
export function dropsVertically(rect: { width: number; height: number }, windowWidth: number): boolean {
  return rect.height >= 0.6 * rect.width && windowWidth >= 768;
}

/** The slot R (0..n) a pointer over button `target` points at. */
export function dropSlot(target: number, before: boolean): number {
  return before ? target : target + 1;
}

/** The index a plugin from position K takes when dropped at slot R. */
export function landingIndex(from: number, slot: number): number {
  return slot > from ? slot - 1 : slot;
}
