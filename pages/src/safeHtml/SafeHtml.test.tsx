import { fireEvent, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { SafeHtml } from './SafeHtml';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function click(target: Element) {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  fireEvent(target, event);
  return event;
}

// Whatever leads somewhere out of outside HTML, the sanitiser's or not, opens in
// the system browser; the window itself never goes anywhere.
it.each([
  ['a link', (box: Element) => box.querySelector('a')!, 'https://example.test/x'],
  [
    'an image map area that got into the page',
    (box: Element) => {
      box.insertAdjacentHTML('beforeend', '<map name="m"><area href="https://example.test/bounce" coords="0,0,9,9"></map>');
      return box.querySelector('area')!;
    },
    'https://example.test/bounce',
  ],
  [
    'a picture link',
    (box: Element) => {
      box.insertAdjacentHTML('beforeend', '<svg><a href="https://example.test/svg"><circle r="4"></circle></a></svg>');
      return box.querySelector('circle')!;
    },
    'https://example.test/svg',
  ],
])('%s opens in the system browser, never in the window', async (_, find, address) => {
  const open = vi.spyOn(window, 'open').mockReturnValue(null);
  const { container } = render(<SafeHtml html={'<p>See <a href="https://example.test/x">this</a></p>'} />);
  const event = click(find(container.firstElementChild!));
  expect(event.defaultPrevented).toBe(true);
  await vi.waitFor(() => expect(open).toHaveBeenCalledWith(address, '_blank', 'noopener'));
});

it('a link that lost its address goes nowhere', () => {
  const open = vi.spyOn(window, 'open').mockReturnValue(null);
  const { container } = render(<SafeHtml html={'<a href="javascript:void(0)">x</a>'} />);
  expect(click(container.querySelector('a')!).defaultPrevented).toBe(true);
  expect(open).not.toHaveBeenCalled();
});

it('a form that got into the page is never sent', () => {
  const { container } = render(<SafeHtml html={'<p>text</p>'} />);
  container.firstElementChild!.insertAdjacentHTML('beforeend', '<form action="/index.html"><button>Go</button></form>');
  const submit = new Event('submit', { bubbles: true, cancelable: true });
  container.querySelector('form')!.dispatchEvent(submit);
  expect(submit.defaultPrevented).toBe(true);
});

it('draws long HTML a part at a time, only as far as the view reaches, and more as the member scrolls', async () => {
  // The end of what is drawn lies far below an 800 px view until the member scrolls to it.
  let endTop = 5000;
  vi.stubGlobal('innerHeight', 800);
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return { top: this.getAttribute('aria-hidden') === 'true' ? endTop : 0, bottom: 0 } as DOMRect;
  });
  const html = Array.from({ length: 1200 }, (_, i) => `<p>paragraph ${i}</p>`).join('');
  vi.useFakeTimers();
  const { container } = render(<SafeHtml className="piece" html={html} />);
  const box = container.querySelector('.piece')!;
  const first = box.querySelectorAll('p').length;
  expect(first).toBeGreaterThan(0);
  expect(first).toBeLessThan(1200);
  await vi.advanceTimersByTimeAsync(1000);
  expect(box.querySelectorAll('p')).toHaveLength(first);
  expect(box.getAttribute('aria-busy')).toBe('true');
  vi.useRealTimers();

  endTop = 100;
  fireEvent.scroll(window);
  await vi.waitFor(() => expect(box.getAttribute('aria-busy')).toBeNull(), { timeout: 30000 });
  expect(box.querySelectorAll('p')).toHaveLength(1200);
  expect(box.querySelector('p:last-of-type')!.textContent).toBe('paragraph 1199');
});

it('says so when pictures from elsewhere were left out, and keeps the piece in its own box', () => {
  const base = 'https://maker.test/editorial/ostravine';
  const own = render(<SafeHtml className="piece" html={'<img src="/pictures/a.webp" alt="a">'} base={base} />);
  expect(own.container.textContent).not.toContain('left out');
  expect(own.container.querySelector('.piece img')!.getAttribute('src')).toBe('https://maker.test/pictures/a.webp');

  const { container, getByText } = render(
    <SafeHtml className="piece" html={'<p>words</p><img src="https://evil.test/a.webp" alt="a">'} base={base} />,
  );
  getByText('Pictures from elsewhere were left out.');
  const box = container.querySelector<HTMLElement>('.piece')!;
  expect(box.querySelector('img')).toBeNull();
  expect(box.style.contain).toBe('paint');
});
