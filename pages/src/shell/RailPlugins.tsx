import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent, type WheelEvent } from 'react';
import { inkColour } from '../look/colours';
import type { VantlePlugin } from '../registry/types';
import { dropSlot, dropsVertically, landingIndex } from './dropIndex';
import { RailButton } from './RailButton';
import { railLabel, railTooltip } from './railText';

interface Props {
  plugins: VantlePlugin[];
  activeId: string;
  open(id: string): void;
  move(current: string[], id: string, index: number): void;
}

// On the bottom bar the plugins scroll sideways; a mouse wheel turns that way too.
function wheelAlong(e: WheelEvent<HTMLDivElement>) {
  const strip = e.currentTarget;
  if (strip.scrollWidth <= strip.clientWidth || Math.abs(e.deltaX) >= Math.abs(e.deltaY)) return;
  strip.scrollLeft += e.deltaY;
}

/** The rail's plugins: click to open, drag or Alt with an arrow to reorder. */
export function RailPlugins({ plugins, activeId, open, move }: Props) {
  const ids = plugins.map((p) => p.id);
  const [dragging, setDragging] = useState<string | null>(null);
  const [over, setOver] = useState<{ id: string; before: boolean } | null>(null);
  const refocus = useRef<string | null>(null);
  const box = useRef<HTMLDivElement>(null);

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
  );
}
