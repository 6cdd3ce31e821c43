import { describe, expect, it } from 'vitest';
import { DEEPEST } from './outside';
import { sanitizeFragment, sanitizeHtml } from './sanitize';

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
    // Reads as our site, leads elsewhere.
    ['https://ostravine.app@evil.test/login', null],
    ['https://ostravine.app:pw@evil.test/login', null],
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
    expect(sanitizeHtml(html, { base: JOURNAL })).toBe(html);
  });
});

const JOURNAL = 'https://maker.test/editorial/ostravine';

describe('outside HTML stays in its own box', () => {
  it.each([
    ['fixed', 'position: fixed; inset: 0'],
    ['absolute', 'position: absolute; top: 0; left: 0'],
    ['sticky', 'position: sticky; top: 0'],
    ['raised', 'z-index: 2147483647'],
    ['transformed', 'transform: translate(-400px, -300px) scale(4)'],
    ['moved by its margin', 'margin-top: -600px; margin-left: calc(-50vw)'],
  ])('drops what lifts it out: %s', (_, lifted) => {
    const div = clean(`<div style="${lifted}; color: teal">Sign this transfer</div>`).querySelector('div')!;
    expect(div.getAttribute('style')).toBe('color: teal;');
    expect(div.textContent).toBe('Sign this transfer');
  });

  it('drops dialogs and pop-overs, keeping their words as plain text', () => {
    const box = clean(
      '<dialog open><p>Sign this transfer</p><a href="https://evil.test/approve">Approve</a></dialog>' +
        '<div popover="manual" id="p">Your wallet</div><p popovertarget="p" popovertargetaction="show">x</p>',
    );
    expect(box.querySelector('dialog, [popover], [popovertarget], [popovertargetaction]')).toBeNull();
    expect(box.textContent).toContain('Sign this transfer');
    expect(box.textContent).toContain('Your wallet');
  });

  // The real window's test draws a piece of 100,000 nested elements; the
  // cleaner's rule is shown here on a nest the test's own parser reads quickly.
  it('caps the depth of nested elements, keeping their words in order', () => {
    const nest = (n: number, inner: string): string => (n === 0 ? inner : `<div>${n % 500 === 0 ? `w${n} ` : ''}${nest(n - 1, inner)}</div>`);
    const { nodes } = sanitizeFragment(nest(2_000, '<p>deepest words</p>'));
    let depth = 0;
    for (let node = nodes.firstElementChild; node; node = node.firstElementChild) depth += 1;
    expect(depth).toBe(DEEPEST);
    expect(nodes.textContent).toBe('w2000 w1500 w1000 w500 deepest words');
  });
});

describe('outside HTML fetches pictures only from its own host', () => {
  // Every kind of element or style that fetches a picture or media.
  const kinds = (host: string) => [
    ['img src', `<img src="${host}/a.webp" alt="a">`],
    ['img srcset', `<img srcset="${host}/a.webp 1x, ${host}/b.webp 2x" alt="b">`],
    ['picture source', `<picture><source srcset="${host}/c.webp" type="image/webp"><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="c"></picture>`],
    ['style url()', `<div style="background: url('${host}/d.webp') no-repeat; color: teal">d</div>`],
    ['video poster and src', `<video poster="${host}/e.webp" src="${host}/e.webm" controls></video>`],
    ['audio src', `<audio src="${host}/f.ogg" controls></audio>`],
    ['audio source', `<audio controls><source src="${host}/f.ogg" type="audio/ogg"></audio>`],
    ['svg image', `<svg width="9" height="9"><image href="${host}/g.webp" width="9" height="9"></image></svg>`],
    ['svg image, old style', `<svg width="9" height="9"><image xlink:href="${host}/g.webp" width="9" height="9"></image></svg>`],
    ['svg paint', `<svg width="9" height="9"><rect width="9" height="9" fill="url(${host}/h.svg#p)"></rect></svg>`],
    ['table background', `<table background="${host}/i.webp"><tbody><tr><td background="${host}/j.webp">cell</td></tr></tbody></table>`],
  ];

  it.each(kinds('https://evil.test'))('leaves out a picture from elsewhere: %s', (_, html) => {
    const { nodes, leftOut } = sanitizeFragment(html, { base: JOURNAL });
    const box = document.createElement('div');
    box.append(nodes);
    expect(box.innerHTML).not.toContain('evil.test');
    expect(leftOut).toBeGreaterThan(0);
  });

  it.each([...kinds('https://maker.test'), ...kinds('/pictures')])('keeps a picture of the journal: %s', (_, html) => {
    const { nodes, leftOut } = sanitizeFragment(html, { base: JOURNAL });
    const box = document.createElement('div');
    box.append(nodes);
    expect(leftOut).toBe(0);
    expect(box.innerHTML).toContain('https://maker.test/');
  });

  it('reads a srcset as the browser does, and cleans the style of any element', () => {
    const { nodes, leftOut } = sanitizeFragment(
      '<img srcset="https://maker.test/a.webp 1x,https://evil.test/b.webp 2x" alt="a">' +
        '<img srcset="https://maker.test/c.webp 1x (,https://evil.test/d.webp 2x)" alt="c">' +
        '<math><mi style="background-image: url(https://evil.test/m.webp)">m</mi></math>',
      { base: JOURNAL },
    );
    const box = document.createElement('div');
    box.append(nodes);
    expect(box.innerHTML).not.toContain('evil.test');
    expect(box.querySelector('img')!.getAttribute('srcset')).toBe('https://maker.test/a.webp 1x');
    expect(leftOut).toBe(3);
  });

  it('keeps pictures the HTML carries itself and parts of its own pictures, and never takes an outside host for the journal without a base', () => {
    const carried = '<img src="data:image/svg+xml,%3Csvg%3E%3C/svg%3E" alt="x">';
    expect(sanitizeFragment(carried, { base: JOURNAL }).leftOut).toBe(0);
    expect(clean(carried, JOURNAL).querySelector('img')).not.toBeNull();
    expect(sanitizeFragment('<img src="https://maker.test/a.webp">').leftOut).toBe(1);
    const own = clean('<svg><defs><linearGradient id="g"></linearGradient></defs><rect fill="url(#g)"></rect></svg>', JOURNAL);
    expect(own.querySelector('rect')!.getAttribute('fill')).toBe('url(#g)');
    expect(sanitizeFragment('<img src="data:text/html,x">', { base: JOURNAL }).leftOut).toBe(1);
  });

  it('plays nothing by itself', () => {
    const box = clean(
      '<audio src="https://maker.test/a.ogg" autoplay loop></audio><video src="https://maker.test/v.webm" autoplay muted></video>' +
        '<marquee>moving</marquee><svg><rect width="9" height="9"><animateTransform attributeName="transform" type="translate" to="500 500" dur="1s"/></rect></svg>',
      JOURNAL,
    );
    expect(box.querySelector('[autoplay], marquee, animateTransform, animatetransform')).toBeNull();
    expect(box.querySelector('audio')!.getAttribute('src')).toBe('https://maker.test/a.ogg');
    expect(box.textContent).toContain('moving');
  });
});
