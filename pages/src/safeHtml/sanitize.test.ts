import { describe, expect, it } from 'vitest';
import { sanitizeHtml } from './sanitize';

// Parses the cleaned HTML so the checks look at what the page would really hold.
function clean(html: string, base?: string) {
  const box = document.createElement('div');
  box.innerHTML = sanitizeHtml(html, { base });
  return box;
}

describe('sanitizeHtml', () => {
  it.each([
    ['a script', '<p>Hi</p><script>window.hacked = 1</script>', 'script'],
    ['an inline handler', '<img src="x.webp" onerror="window.hacked = 1">', '[onerror]'],
    ['a frame', '<iframe src="https://evil.test"></iframe><p>ok</p>', 'iframe'],
    ['an object', '<object data="https://evil.test/x.swf"></object>', 'object'],
    ['an svg handler', '<svg><g onload="window.hacked = 1"></g></svg>', '[onload]'],
  ])('takes out %s', (_, html, selector) => {
    const box = clean(html);
    expect(box.querySelector(selector)).toBeNull();
    expect(box.innerHTML).not.toMatch(/hacked/);
  });

  it.each([
    ['javascript:alert(1)', null],
    [' JaVaScRiPt:alert(1)', null],
    ['data:text/html,<script>1</script>', null],
    ['vbscript:msgbox', null],
    ['https://example.test/piece', 'https://example.test/piece'],
    ['http://example.test/', 'http://example.test/'],
    ['mailto:desk@example.test', 'mailto:desk@example.test'],
    ['/about', null],
  ])('a link to %s keeps the address %s', (href, kept) => {
    const a = clean(`<a href="${href}">x</a>`).querySelector('a')!;
    expect(a.textContent).toBe('x');
    expect(a.getAttribute('href')).toBe(kept);
  });

  it('resolves relative links against the given base and never keeps a target', () => {
    const a = clean('<a href="/fr/piece" target="_top">x</a>', 'https://maker.test/editorial/ostravine').querySelector('a')!;
    expect(a.getAttribute('href')).toBe('https://maker.test/fr/piece');
    expect(a.hasAttribute('target')).toBe(false);
    expect(a.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('keeps ordinary markup as it was', () => {
    const html = '<p>One <em>two</em> <strong>three</strong></p><blockquote>four</blockquote>';
    expect(sanitizeHtml(html)).toBe(html);
  });

  // What outside HTML needs to be read stays; what would act on the window goes.
  it.each([
    ['a form and its controls', '<form action="/index.html"><input name="q" value="1"><button>Search</button></form>', 'form, input, button', 'Search'],
    ['a button outside a form', '<button formaction="https://evil.test">Go</button>', 'button', 'Go'],
    ['choices and text boxes', '<select><option>one</option></select><textarea>typed</textarea>', 'select, option, textarea', 'one'],
    ['a label that could press a control of the page', '<label for="confirm">Agree</label>', 'label', 'Agree'],
    ['an image map', '<img src="x.webp" usemap="#m"><map name="m"><area href="https://evil.test/bounce" coords="0,0,9,9"></map>', 'map, area, [usemap]', ''],
    ['a style sheet for the whole window', '<style>.rail { display: none }</style><p>text</p>', 'style', 'text'],
  ])('takes out %s, keeping its words', (_, html, selector, words) => {
    const box = clean(html);
    expect(box.querySelector(selector)).toBeNull();
    expect(box.textContent).toContain(words);
    expect(box.innerHTML).not.toMatch(/display: none|evil/);
  });

  it('keeps what a piece is read with', () => {
    const html =
      '<h2>Heading</h2><figure><img src="https://maker.test/a.webp" alt="a roof"><figcaption>The roof</figcaption></figure>' +
      '<ul><li>one</li></ul><table><tbody><tr><td>cell</td></tr></tbody></table><details><summary>More</summary>hidden</details>';
    expect(sanitizeHtml(html)).toBe(html);
  });
});
