import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Plus } from 'lucide-react';
import type { VantlePlugin } from '../registry/types';
import { RailPlugins } from './RailPlugins';
import { wholeEntriesWidth } from './railStrip';

const plugin = (id: string): VantlePlugin => ({ id, title: id, tagline: '', icon: Plus, order: 0, kind: 'plugin', Panel: () => null });
const plugins = ['agent', 'watch', 'meet', 'chat', 'pay', 'swap', 'exchange', 'journal', 'onchain'].map(plugin);

// A window whose width crosses 768 pixels when the test says so.
function fakeWindowWidth(wide: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return wide;
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', () => query);
  return (next: boolean) => {
    wide = next;
    act(() => listeners.forEach((l) => l()));
  };
}

/** Lays the strip and its entries out as a row of 62-pixel entries seen through a 200-pixel window. */
function layOut(strip: HTMLElement) {
  const rect = (left: number, width: number) => ({ left, right: left + width, top: 0, bottom: 60, width, height: 60, x: left, y: 0, toJSON() {} });
  strip.getBoundingClientRect = () => rect(0, 200);
  [...strip.children].forEach((b, i) => {
    (b as HTMLElement).getBoundingClientRect = () => rect(i * 64 - strip.scrollLeft, 62);
  });
}

afterEach(() => vi.unstubAllGlobals());

describe('the plugin strip across layouts', () => {
  it('a sideways scroll of the bar is not carried into the column, and the open entry comes into view', () => {
    const widen = fakeWindowWidth(false);
    const { container, rerender } = render(<RailPlugins plugins={plugins} activeId="agent" open={() => {}} move={() => {}} />);
    const strip = container.querySelector<HTMLElement>('.rail-plugins')!;
    layOut(strip);
    // The member opens the last entry on the bar: it is scrolled into view, whole.
    rerender(<RailPlugins plugins={plugins} activeId="onchain" open={() => {}} move={() => {}} />);
    expect(strip.scrollLeft).toBe(8 * 64 + 62 - 200);
    widen(true);
    expect(strip.scrollLeft).toBe(0);
    // Back to the bar: it starts from its beginning too, then shows the open entry.
    strip.scrollTop = 90;
    widen(false);
    expect(strip.scrollTop).toBe(0);
    expect(strip.scrollLeft).toBe(8 * 64 + 62 - 200);
  });

  it('on the bar an arrow shows each side where entries lie out of view, and none in the column', () => {
    const widen = fakeWindowWidth(false);
    const { container } = render(<RailPlugins plugins={plugins} activeId="agent" open={() => {}} move={() => {}} />);
    const strip = container.querySelector<HTMLElement>('.rail-plugins')!;
    const holder = strip.parentElement!;
    Object.defineProperty(strip, 'clientWidth', { configurable: true, value: 200 });
    Object.defineProperty(strip, 'scrollWidth', { configurable: true, value: 9 * 64 - 2 });
    const sides = () => [holder.dataset.moreBefore, holder.dataset.moreAfter];
    const scrollTo = (left: number) => {
      strip.scrollLeft = left;
      act(() => {
        strip.dispatchEvent(new Event('scroll'));
      });
    };
    scrollTo(0);
    expect(sides()).toEqual(['false', 'true']);
    scrollTo(150);
    expect(sides()).toEqual(['true', 'true']);
    scrollTo(9 * 64 - 2 - 200);
    expect(sides()).toEqual(['true', 'false']);
    widen(true);
    expect(sides()).toEqual(['false', 'false']);
  });

  it.each([
    ['all fit', 600, 9, null],
    ['three whole of nine', 200, 9, 3 * 62 + 2 * 2],
    ['just under four', 62 * 4 + 2 * 3 - 1, 9, 3 * 62 + 2 * 2],
    ['exactly four', 62 * 4 + 2 * 3, 9, 4 * 62 + 3 * 2],
    ['never less than one', 10, 9, 62],
  ])('the bar shows whole entries only: %s', (_case, room, count, width) => {
    expect(wholeEntriesWidth(room, 62, 2, count)).toBe(width);
  });
});
