import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { useDrawnCount } from './useDrawnCount';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function Rows({ total }: { total: number }) {
  const { drawn, end } = useDrawnCount(total, 8);
  return (
    <div>
      {Array.from({ length: drawn }, (_, i) => (
        <p key={i}>row {i}</p>
      ))}
      <div ref={end} data-end />
    </div>
  );
}

it('draws rows a step at a time until the view and two screens below it are full, then more as the member scrolls', async () => {
  vi.useFakeTimers();
  // A window 800 px tall laying rows out 100 px apart below a 200 px header.
  let scrolled = 0;
  vi.stubGlobal('innerHeight', 800);
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const rows = this.parentElement?.querySelectorAll('p').length ?? 0;
    return { top: this.hasAttribute('data-end') ? 200 + rows * 100 - scrolled : 0, bottom: 0 } as DOMRect;
  });
  const { container } = render(<Rows total={100} />);
  const drawn = () => container.querySelectorAll('p').length;
  const settle = async () => {
    for (let i = 0; i < 10; i += 1) await act(() => vi.advanceTimersByTimeAsync(10));
  };
  await settle();
  expect(drawn()).toBe(24);

  scrolled = 1000;
  fireEvent.scroll(window);
  await settle();
  expect(drawn()).toBe(40);
});
