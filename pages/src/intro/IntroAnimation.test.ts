import { afterEach, describe, expect, it, vi } from 'vitest';
import { logoTargets, particleCount } from './flock';
import { shouldPlayIntro } from './IntroAnimation';

afterEach(() => vi.unstubAllGlobals());

const motion = (reduce: boolean) => vi.stubGlobal('matchMedia', () => ({ matches: reduce, addEventListener() {} }));

describe('intro', () => {
  it('plays once per session and never with reduced motion', () => {
    motion(false);
    expect(shouldPlayIntro()).toBe(true);
    window.sessionStorage.setItem('intro.seen', '1');
    expect(shouldPlayIntro()).toBe(false);
    window.sessionStorage.clear();
    motion(true);
    expect(shouldPlayIntro()).toBe(false);
  });

  it.each([
    [100, 100, 350],
    [1180, 800, 674],
    [2360, 1600, 700],
  ])('a %ix%i window gets %i particles', (w, h, n) => {
    expect(particleCount(w, h)).toBe(n);
  });

  it('aims at the dark opaque pixels of the logo, centred', () => {
    const size = 4;
    const pixels = new Uint8ClampedArray(size * size * 4);
    const paint = (x: number, y: number, rgba: number[]) => pixels.set(rgba, (y * size + x) * 4);
    paint(0, 0, [10, 10, 10, 255]);
    paint(2, 0, [250, 250, 250, 255]);
    paint(0, 2, [10, 10, 10, 100]);
    paint(2, 2, [0, 200, 255, 255]);
    expect(logoTargets(pixels, size, 100, 100)).toEqual([
      [48, 48],
      [50, 50],
    ]);
  });
});
