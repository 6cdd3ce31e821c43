import { describe, expect, it } from 'vitest';
import { partEnd } from './parts';
import { sanitizeHtml } from './sanitize';

const SIZE = 400;

function parts(html: string, size = SIZE): string[] {
  const out: string[] = [];
  for (let at = 0; at < html.length; ) {
    const end = partEnd(html, at, size);
    expect(end).toBeGreaterThan(at);
    out.push(html.slice(at, end));
    at = end;
  }
  return out;
}

const text = (html: string) => {
  const box = document.createElement('div');
  box.innerHTML = sanitizeHtml(html);
  return box.textContent;
};

// Markup that a cut in the wrong place would break: a ">" and quotes inside
// attribute values, a comment and a script holding tags, void and
// self-closing elements, a bare "<" in the text.
const block = (i: number) =>
  `<p class="x" title='a > "b"'>Piece ${i}: a < b &amp; <a href="https://maker.test/${i}">link ${i}</a> <em>and <strong>more</strong></em></p>` +
  `<!-- <p>not shown ${i}</p> --><script>if (a<b) document.write("<p>")</script>` +
  `<div><p>nested ${i}</p><br><img src="https://maker.test/${i}.webp" alt=""/><svg><circle r="1"/></svg></div>\n`;

describe('cutting long outside HTML into parts', () => {
  it('cuts only where the markup is back at its top level, so cleaning part by part changes nothing', () => {
    const html = Array.from({ length: 100 }, (_, i) => block(i)).join('');
    const cut = parts(html);
    expect(cut.length).toBeGreaterThan(30);
    expect(cut.join('')).toBe(html);
    expect(cut.map((p) => sanitizeHtml(p)).join('')).toBe(sanitizeHtml(html));
  });

  it('cuts inside one huge element at the end of a tag, losing no words', () => {
    const html = `<div class="all">${Array.from({ length: 300 }, (_, i) => `<p>para ${i} <b>bold</b></p>`).join('')}</div>`;
    const cut = parts(html);
    expect(cut.length).toBeGreaterThan(2);
    for (const p of cut.slice(0, -1)) expect(p.endsWith('>')).toBe(true);
    expect(cut.map(text).join('')).toBe(text(html));
  });

  it('cuts a long run of text at a blank, never inside a word or an entity', () => {
    const html = `<p>${'word &amp; '.repeat(2000)}</p>`;
    const cut = parts(html);
    expect(cut.length).toBeGreaterThan(2);
    for (const p of cut.slice(1)) expect(p[0]).toBe(' ');
    expect(cut.map(text).join('')).toBe(text(html));
  });

  it('leaves a short text whole, and a script with no end in one part', () => {
    expect(parts('<p>short</p>')).toEqual(['<p>short</p>']);
    const open = `<p>start</p><script>${'x<p>'.repeat(500)}`;
    expect(parts(open)).toEqual([open]);
  });
});
