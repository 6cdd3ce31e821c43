import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type DragEvent, type RefObject, type KeyboardEvent, type WheelEvent } from 'react';
import { inkColour } from '../look/colours';
import type { VantlePlugin } from '../registry/types';
import { dropSlot, dropsVertically, landingIndex } from './dropIndex';
import { RailButton } from './RailButton';
import { railLabel, railTooltip } from './railText';
import { ARROW_WIDTH, COLUMN_QUERY, moreAside, reveal, wholeEntriesWidth } from './railStrip';

interface Props {
  plugins: VantlePlugin[];
  activeId: string;
  open(id: string): void;
  move(current: string[], id: string, index: number): void;
}

/** How far apart the bar strip's entries stand, or 0 when it has none. */
function entryStep(strip: HTMLElement): number {
  const entry = strip.firstElementChild as HTMLElement | null;
  return entry ? entry.offsetWidth + (parseFloat(getComputedStyle(strip).columnGap) || 0) : 0;
}

// On the bottom bar the plugins scroll sideways; a mouse wheel turns that way too.
function wheelAlong(e: WheelEvent<HTMLDivElement>) {
  const strip = e.currentTarget;
  if (strip.scrollWidth <= strip.clientWidth || Math.abs(e.deltaX) >= Math.abs(e.deltaY)) return;
  strip.scrollLeft += e.deltaY;
}

const columnQuery = () => (typeof window.matchMedia === 'function' ? window.matchMedia(COLUMN_QUERY) : null);

function useColumn(): boolean {
  return useSyncExternalStore(
    (changed) => {
      const q = columnQuery();
      q?.addEventListener('change', changed);
      return () => q?.removeEventListener('change', changed);
    },
    () => columnQuery()?.matches ?? true,
  );
}

/**
 * Keeps the strip sound on both layouts: a change of layout starts it from
 * its beginning (a sideways scroll carried into the column drew every entry
 * off to the left), the open entry is scrolled into view, and on the bar the
 * strip is only as wide as the whole entries it can show.
 */
function useStrip(box: RefObject<HTMLDivElement | null>, activeId: string, count: number) {
  const column = useColumn();

  useLayoutEffect(() => {
    const strip = box.current;
    if (!strip) return;
    strip.scrollLeft = 0;
    strip.scrollTop = 0;
  }, [box, column]);

  useLayoutEffect(() => {
    const strip = box.current;
    const entry = [...(strip?.children ?? [])].find((c) => (c as HTMLElement).dataset.module === activeId) as HTMLElement | undefined;
    if (strip && entry) reveal(strip, entry, !column);
  }, [box, activeId, column]);

  useLayoutEffect(() => {
    const strip = box.current;
    const holder = strip?.parentElement;
    const group = holder?.parentElement;
    if (!strip || !holder || !group) return;
    // Which sides hold entries out of view: their arrows show.
    const mark = () => {
      const more = column ? { before: false, after: false } : moreAside(strip);
      holder.dataset.moreBefore = String(more.before);
      holder.dataset.moreAfter = String(more.after);
    };
    if (column) {
      strip.style.maxWidth = '';
      holder.dataset.overflows = 'false';
      mark();
      return;
    }
    const fit = () => {
      const gap = parseFloat(getComputedStyle(group).columnGap) || 0;
      const shown = [...group.children].filter((c) => c !== holder && (c as HTMLElement).offsetWidth > 0) as HTMLElement[];
      const room = group.clientWidth - shown.reduce((w, c) => w + c.offsetWidth + gap, 0);
      const entry = (strip.firstElementChild as HTMLElement | null)?.offsetWidth ?? 0;
      const entryGap = parseFloat(getComputedStyle(strip).columnGap) || 0;
      // When not every entry fits, the arrows take their room beside the strip,
      // never over an entry's label.
      const overflows = wholeEntriesWidth(room, entry, entryGap, count) !== null;
      const width = overflows ? (wholeEntriesWidth(room - 2 * ARROW_WIDTH, entry, entryGap, count) ?? entry) : null;
      strip.style.maxWidth = width === null ? '' : `${width}px`;
      holder.dataset.overflows = String(overflows);
      mark();
    };
    // The engine leaves a wheel or touchpad scroll where it stops, whatever the
    // snap points say: once it stops, the strip settles on whole entries.
    let settle: ReturnType<typeof setTimeout> | undefined;
    const scrolled = () => {
      mark();
      clearTimeout(settle);
      settle = setTimeout(() => {
        const step = entryStep(strip);
        const to = step ? Math.round(strip.scrollLeft / step) * step : strip.scrollLeft;
        if (Math.abs(to - strip.scrollLeft) >= 1) strip.scrollTo({ left: to });
      }, 150);
    };
    fit();
    strip.addEventListener('scroll', scrolled, { passive: true });
    const watch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
    watch?.observe(group);
    return () => {
      watch?.disconnect();
      clearTimeout(settle);
      strip.removeEventListener('scroll', scrolled);
      strip.style.maxWidth = '';
    };
  }, [box, column, count]);
}

/** Scrolls the bar strip by the whole entries it shows, towards one side. */
function page(box: RefObject<HTMLDivElement | null>, side: -1 | 1) {
  const strip = box.current;
  const step = strip ? entryStep(strip) : 0;
  if (!strip || !step) return;
  const gap = step - (strip.firstElementChild as HTMLElement).offsetWidth;
  strip.scrollBy({ left: side * Math.max(1, Math.floor((strip.clientWidth + gap) / step)) * step });
}

/** The rail's plugins: click to open, drag or Alt with an arrow to reorder. */
export function RailPlugins({ plugins, activeId, open, move }: Props) {
  const ids = plugins.map((p) => p.id);
  const [dragging, setDragging] = useState<string | null>(null);
  const [over, setOver] = useState<{ id: string; before: boolean } | null>(null);
  const refocus = useRef<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useStrip(box, activeId, plugins.length);

  useEffect(() => {
    if (!refocus.current) return;
    box.current?.querySelector<HTMLButtonElement>(`[data-module="${refocus.current}"]`)?.focus();
    refocus.current = null;
  });

  const sideOf = (e: DragEvent<HTMLButtonElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    return dropsVertically(rect, window.innerWidth)
      ? e.clientY < rect.top + rect.height / 2
      : e.clientX < rect.left + rect.width / 2;
  };

  const handlers = (id: string, at: number) => ({
    onDragStart(e: DragEvent<HTMLButtonElement>) {
      setDragging(id);
      e.dataTransfer.effectAllowed = 'move';
      e.dataTransfer.setData('text/plain', id);
    },
    onDragOver(e: DragEvent<HTMLButtonElement>) {
      if (!dragging) return;
      e.preventDefault();
      const before = sideOf(e);
      if (over?.id !== id || over.before !== before) setOver({ id, before });
    },
    onDragLeave() {
      setOver((o) => (o?.id === id ? null : o));
    },
    onDrop(e: DragEvent<HTMLButtonElement>) {
      e.preventDefault();
      const from = dragging ? ids.indexOf(dragging) : -1;
      if (from >= 0) move(ids, ids[from], landingIndex(from, dropSlot(at, sideOf(e))));
      setDragging(null);
      setOver(null);
    },
    onDragEnd() {
      setDragging(null);
      setOver(null);
    },
    onKeyDown(e: KeyboardEvent<HTMLButtonElement>) {
      if (!e.altKey) return;
      const step = e.key === 'ArrowUp' || e.key === 'ArrowLeft' ? -1 : e.key === 'ArrowDown' || e.key === 'ArrowRight' ? 1 : 0;
      if (!step) return;
      e.preventDefault();
      refocus.current = id;
      move(ids, id, at + step);
    },
  });

  return (
    <div className="rail-strip">
      {/* The arrows say more entries lie to that side; the entries themselves stay the Tab stops. */}
      <span className="rail-more" data-side="before" aria-hidden onClick={() => page(box, -1)}>
        <ChevronLeft size={14} strokeWidth={2} />
      </span>
      <div className="rail-group rail-plugins" ref={box} onWheel={wheelAlong}>
        {plugins.map((p, i) => (
          <RailButton
            key={p.id}
            id={p.id}
            label={railLabel(p)}
            tooltip={`${railTooltip(p)}. Drag to move it`}
            icon={<p.icon size={20} strokeWidth={1.75} aria-hidden />}
            ink={inkColour(p.id)}
            active={activeId === p.id}
            needsUpgrade={p.needsUpgrade}
            drop={over?.id === p.id && dragging !== p.id ? (over.before ? 'before' : 'after') : null}
            onClick={() => open(p.id)}
            drag={handlers(p.id, i)}
          />
        ))}
      </div>
      <span className="rail-more" data-side="after" aria-hidden onClick={() => page(box, 1)}>
        <ChevronRight size={14} strokeWidth={2} />
      </span>
    </div>
  );
}
