// The rail's plugin strip is a row that scrolls sideways on the bottom bar and
// a column that scrolls up and down from 768 pixels. These helpers keep what
// the member sees sound across that change.

/** The bar turns into a column at this window width. */
export const COLUMN_QUERY = '(min-width: 768px)';

/** Width of each arrow beside a bar strip that holds more entries than it shows. */
export const ARROW_WIDTH = 14;

/** Whether entries lie beyond the start and the end of a sideways strip. */
export function moreAside(strip: { scrollLeft: number; clientWidth: number; scrollWidth: number }) {
  return { before: strip.scrollLeft > 1, after: strip.scrollLeft + strip.clientWidth < strip.scrollWidth - 1 };
}

/** Scrolls `strip` along its axis just enough to show `entry` whole. */
export function reveal(strip: HTMLElement, entry: HTMLElement, sideways: boolean) {
  const s = strip.getBoundingClientRect();
  const e = entry.getBoundingClientRect();
  if (sideways) {
    if (e.left < s.left) strip.scrollLeft -= s.left - e.left;
    else if (e.right > s.right) strip.scrollLeft += e.right - s.right;
  } else if (e.top < s.top) strip.scrollTop -= s.top - e.top;
  else if (e.bottom > s.bottom) strip.scrollTop += e.bottom - s.bottom;
}

/**
 * The widest the strip may be on the bottom bar so it shows only whole
 * entries (none cut to its first letters), or null when all of them fit.
 * `room` is the width left for the strip, `entry` one entry's width.
 */
export function wholeEntriesWidth(room: number, entry: number, gap: number, count: number): number | null {
  if (entry <= 0 || count * entry + (count - 1) * gap <= room) return null;
  const fits = Math.max(1, Math.floor((room + gap) / (entry + gap)));
  return fits * entry + (fits - 1) * gap;
}
