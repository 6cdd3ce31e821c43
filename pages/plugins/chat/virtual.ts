// Which rows of a long list to draw: those in view and a margin on either
// side, with two spacers standing in for the rest, so the document holds a
// bounded number of rows however long the list grows.

/** The height assumed for a row not drawn yet. */
export const ROW_ESTIMATE = 56;
/** Pixels drawn beyond the view on either side, so a scroll rarely meets a blank. */
export const OVERSCAN = 600;
/** At most this many rows are drawn, whatever their heights. */
export const MAX_ROWS = 120;

export interface RowWindow {
  /** First row drawn. */
  start: number;
  /** One past the last row drawn. */
  end: number;
  /** Height of the rows above the first drawn. */
  before: number;
  /** Height of the rows below the last drawn. */
  after: number;
}

/** The rows to draw for a view `viewport` high scrolled to `top`, or showing the end when `atEnd`. */
export function rowWindow(heights: number[], top: number, viewport: number, atEnd: boolean): RowWindow {
  const n = heights.length;
  const offsets = rowOffsets(heights);
  const total = offsets[n];
  const view = Math.max(0, viewport);
  const from = (atEnd ? Math.max(0, total - view) : top) - OVERSCAN;
  const to = (atEnd ? total : top + view) + OVERSCAN;
  let start = 0;
  while (start < n && offsets[start + 1] <= from) start += 1;
  let end = start;
  while (end < n && offsets[end] < to) end += 1;
  if (end - start > MAX_ROWS) {
    if (atEnd) start = end - MAX_ROWS;
    else end = start + MAX_ROWS;
  }
  return { start, end, before: offsets[start], after: total - offsets[end] };
}

/** The offset of each row's top, and the whole height last. */
export function rowOffsets(heights: number[]): number[] {
  const offsets = new Array<number>(heights.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < heights.length; i += 1) offsets[i + 1] = offsets[i] + heights[i];
  return offsets;
}

/** Where to scroll a view `viewport` high standing at `top` so the row from `rowTop` to `rowBottom` shows whole. */
export function scrollToShow(top: number, viewport: number, rowTop: number, rowBottom: number): number {
  if (rowTop < top) return rowTop;
  if (rowBottom > top + viewport) return Math.max(0, rowBottom - viewport);
  return top;
}
