// Long outside HTML is cleaned and drawn a part at a time. A part ends where
// the markup is back at its top level when one comes soon enough, else at the
// end of any tag, else at a blank: never inside a tag, a comment or the text
// of a script or style. Each part is cleaned on its own, so a cut anywhere is
// safe; a cut below the top level only splits an element in two.

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
const RAW_TEXT = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript']);
// How far past `size` a part may run while waiting for the top level.
const STRETCH = 8;

const isLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
const isBlank = (c: number) => c === 32 || (c >= 9 && c <= 13);

/** Just past the `>` that ends the tag opening at `lt`, quoted attribute values skipped. */
function tagEnd(html: string, lt: number): number {
  for (let k = lt + 1; k < html.length; k += 1) {
    const c = html.charCodeAt(k);
    if (c === 62) return k + 1;
    if (c !== 61) continue;
    let v = k + 1;
    while (v < html.length && isBlank(html.charCodeAt(v))) v += 1;
    const q = html.charCodeAt(v);
    if (q === 34 || q === 39) {
      const close = html.indexOf(q === 34 ? '"' : "'", v + 1);
      if (close < 0) return html.length;
      k = close;
    } else {
      k = v - 1;
    }
  }
  return html.length;
}

function closingTag(html: string, name: string, from: number): number {
  const re = new RegExp(`</${name}[\\s/>]`, 'ig');
  re.lastIndex = from;
  const found = re.exec(html);
  return found ? tagEnd(html, found.index) : html.length;
}

/** A blank at or after `from` (looked for over a short stretch only), else `from`. */
function blankNear(html: string, from: number, stop: number): number {
  const last = Math.min(stop, from + 4096);
  for (let k = from; k < last; k += 1) if (isBlank(html.charCodeAt(k))) return k;
  return from;
}

/** Where the part of `html` that starts at `from` ends: about `size` characters on. */
export function partEnd(html: string, from: number, size: number): number {
  const n = html.length;
  if (n - from <= size) return n;
  const hard = from + size * STRETCH;
  let depth = 0;
  let i = from;
  while (i < n) {
    const lt = html.indexOf('<', i);
    if (lt < 0 && n <= hard) return n;
    // A run of text past the stretch: cut it at a blank (an entity has none).
    if (lt < 0 || lt > hard) return blankNear(html, Math.max(i, hard), lt < 0 ? n : lt);
    const next = html.charCodeAt(lt + 1);
    let end: number;
    if (html.startsWith('<!--', lt)) {
      const close = html.indexOf('-->', lt + 4);
      end = close < 0 ? n : close + 3;
    } else if (next === 33 || next === 63) {
      end = tagEnd(html, lt);
    } else if (next === 47 && isLetter(html.charCodeAt(lt + 2))) {
      end = tagEnd(html, lt);
      depth = Math.max(0, depth - 1);
    } else if (isLetter(next)) {
      end = tagEnd(html, lt);
      const name = /^<([a-zA-Z][^\s/>]*)/.exec(html.slice(lt, Math.min(end, lt + 64)))![1].toLowerCase();
      if (RAW_TEXT.has(name)) end = closingTag(html, name, end);
      else if (!VOID.has(name) && html.charCodeAt(end - 2) !== 47) depth += 1;
    } else {
      end = lt + 1;
    }
    i = end;
    if (i - from >= size && (depth === 0 || i >= hard)) return i;
  }
  return n;
}
