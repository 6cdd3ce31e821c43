import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PageHeader } from './PageHeader';

afterEach(() => vi.restoreAllMocks());

describe('a header lede', () => {
  it.each([
    ['longer than two lines offers More, which shows all of it', 120, true],
    ['that fits offers nothing', 40, false],
  ])('%s', (_case, textHeight, offered) => {
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('kit-header-lede') && this.closest('[data-expanded="false"]') ? textHeight : 40;
    });
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(40);
    render(<PageHeader title="Exchange" lede="A long lede. Test money only for now." />);
    const more = screen.queryByRole('button', { name: 'More' });
    expect(!!more).toBe(offered);
    if (!more) return;
    fireEvent.click(more);
    expect(document.querySelector('.kit-header-lede-box')?.getAttribute('data-expanded')).toBe('true');
    expect(screen.getByRole('button', { name: 'Less' }).getAttribute('aria-expanded')).toBe('true');
  });
});
