import { afterEach, describe, expect, it, vi } from 'vitest';
import { FONT_GIVE_UP_MS, loadFonts } from './fonts';

afterEach(() => {
  vi.useRealTimers();
  document.head.querySelectorAll('link').forEach((l) => l.remove());
});

const fontLinks = () => [...document.head.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')];

describe('the web-font style sheet', () => {
  it('waits as a print sheet, so the screen is never held, and is switched on when it arrives', () => {
    vi.useFakeTimers();
    const link = loadFonts('https://fonts.example/css')!;
    expect(fontLinks()).toEqual([link]);
    expect(link.media).toBe('print');
    link.dispatchEvent(new Event('load'));
    expect(link.media).toBe('all');
    vi.advanceTimersByTime(FONT_GIVE_UP_MS * 2);
    expect(fontLinks()).toEqual([link]);
  });

  it.each([
    ['a host that never answers is given up on', (_: HTMLLinkElement) => vi.advanceTimersByTime(FONT_GIVE_UP_MS), 'gave-up'],
    ['a failed load is dropped at once', (l: HTMLLinkElement) => l.dispatchEvent(new Event('error')), 'failed'],
  ])('%s', (_, happen, state) => {
    vi.useFakeTimers();
    const link = loadFonts('https://fonts.example/css')!;
    vi.advanceTimersByTime(FONT_GIVE_UP_MS - 1);
    expect(fontLinks()).toEqual([link]);
    happen(link);
    expect(fontLinks()).toEqual([]);
    expect(link.dataset.fonts).toBe(state);
    // An answer that comes after all is not taken up.
    link.dispatchEvent(new Event('load'));
    expect(link.media).toBe('print');
  });

  it('no address, no sheet', () => {
    expect(loadFonts('')).toBeNull();
    expect(fontLinks()).toEqual([]);
  });
});
