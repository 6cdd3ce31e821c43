import { act, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { buildEdition } from '../edition/collectives';
import { IntroAnimation } from './IntroAnimation';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  window.sessionStorage.clear();
});

it.skipIf(!buildEdition.intro)('stays gone when a click lands between the leave timer and the render that hides it', async () => {
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener() {} }));
  const noop = () => {};
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(
    new Proxy({}, { get: (_, key) => (key === 'canvas' ? { width: 10, height: 10 } : noop) }) as never,
  );
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
  const { container } = render(<IntroAnimation />);
  const intro = () => container.querySelector<HTMLElement>('.intro');
  act(() => intro()!.click());
  expect(intro()!.dataset.leaving).toBe('true');
  // The timer's update is queued, not yet rendered, when the next click comes.
  vi.advanceTimersByTime(500);
  intro()!.click();
  vi.useRealTimers();
  await vi.waitFor(() => expect(intro()).toBeNull(), { timeout: 10000 });
});
