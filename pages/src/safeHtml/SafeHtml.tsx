import { useLayoutEffect, useRef, useState, type MouseEvent, type SyntheticEvent } from 'react';
import { openExternal } from '../identity/openExternal';
import { nearView, onViewChange } from '../kit/inView';
import { safeLink } from './link';
import { partEnd } from './parts';
import { sanitizeFragment } from './sanitize';

interface Props {
  html: string;
  /** Where the HTML's relative links point. */
  base?: string;
  className?: string;
}

// A part is cleaned and drawn in a few milliseconds; one turn of the window's
// thread draws parts for this long at most, then lets clicks and painting in.
const PART_CHARS = 3_000;
const TURN_MS = 4;
const XLINK = 'http://www.w3.org/1999/xlink';
// Whatever the outside HTML draws is clipped to its box and stacked inside it,
// below our own controls, should a style the sanitiser let through try.
const CONTAINED = { contain: 'paint', isolation: 'isolate' } as const;

/** The address a link or area leads to, as written. */
function target(link: Element): string {
  return link.getAttribute('href') ?? link.getAttributeNS(XLINK, 'href') ?? '';
}

/**
 * Outside HTML, sanitised, whose links open in the system browser and never in
 * the window. Long HTML is cleaned and drawn a part at a time, only as far as
 * the member can see and a little beyond, then further as they scroll.
 */
export function SafeHtml({ html, base, className }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const [drawing, setDrawing] = useState(false);
  const [leftOut, setLeftOut] = useState(false);

  useLayoutEffect(() => {
    const into = box.current!;
    // Marks where drawing has got to: parts go in before it.
    const marker = document.createElement('div');
    marker.setAttribute('aria-hidden', 'true');
    into.replaceChildren(marker);
    setLeftOut(false);
    const text = String(html ?? '');
    let at = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopWatching = () => {};

    const drawPart = () => {
      const stop = partEnd(text, at, PART_CHARS);
      const part = sanitizeFragment(text.slice(at, stop), { base });
      into.insertBefore(part.nodes, marker);
      if (part.leftOut > 0) setLeftOut(true);
      at = stop;
    };
    const turn = () => {
      timer = undefined;
      const started = performance.now();
      do drawPart();
      while (at < text.length && performance.now() - started < TURN_MS && nearView(marker));
      if (at >= text.length) {
        stopWatching();
        setDrawing(false);
      } else if (nearView(marker)) {
        timer = setTimeout(turn, 0);
      }
    };
    const viewMoved = () => {
      if (timer === undefined && at < text.length && nearView(marker)) timer = setTimeout(turn, 0);
    };

    // The first part now, so a short piece shows whole at once.
    drawPart();
    if (at < text.length) {
      setDrawing(true);
      stopWatching = onViewChange(marker, viewMoved);
      viewMoved();
    } else {
      setDrawing(false);
    }
    return () => {
      clearTimeout(timer);
      stopWatching();
    };
  }, [html, base]);

  const follow = (event: MouseEvent<HTMLDivElement>) => {
    if (event.type === 'auxclick' && event.button !== 1) return;
    const link = (event.target as Element | null)?.closest?.('a, area');
    if (!link) return;
    event.preventDefault();
    const address = safeLink(target(link), base);
    if (address) void openExternal(address);
  };
  // Outside HTML has no forms, but should one slip through, it never sends the window anywhere.
  const stay = (event: SyntheticEvent) => event.preventDefault();

  return (
    <>
      {leftOut && <p className="safe-html-left-out">Pictures from elsewhere were left out.</p>}
      <div
        ref={box}
        className={className}
        style={CONTAINED}
        aria-busy={drawing || undefined}
        onClick={follow}
        onAuxClick={follow}
        onSubmit={stay}
      />
    </>
  );
}
