import { fireEvent, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { SafeHtml } from './SafeHtml';

afterEach(() => vi.restoreAllMocks());

it('opens a link in the system browser, never in the page', async () => {
  const open = vi.spyOn(window, 'open').mockReturnValue(null);
  const { container } = render(<SafeHtml html={'<p>See <a href="https://example.test/x">this</a></p>'} />);
  const link = container.querySelector('a')!;
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  fireEvent(link, event);
  expect(event.defaultPrevented).toBe(true);
  await vi.waitFor(() => expect(open).toHaveBeenCalledWith('https://example.test/x', '_blank', 'noopener'));
});

it('a link that lost its address goes nowhere', () => {
  const open = vi.spyOn(window, 'open').mockReturnValue(null);
  const { container } = render(<SafeHtml html={'<a href="javascript:void(0)">x</a>'} />);
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  fireEvent(container.querySelector('a')!, event);
  expect(event.defaultPrevented).toBe(true);
  expect(open).not.toHaveBeenCalled();
});
