// What outside HTML may fetch and how it may be styled. It stays in its own box
// (nothing it draws can leave the box or sit above our controls) and fetches
// pictures only from the host it came from, our own pages, or data it carries.

/** Where the outside HTML came from, and what one cleaning left out. */
export interface Origin {
  /** The address relative addresses resolve against; its host is the only outside one pictures come from. */
  base?: string;
  /** Pictures (and other media) left out because they came from elsewhere. */
  leftOut: number;
}

function ownHost(): string {
  return `${location.protocol}//${location.host}`;
}

/** The absolute address of a picture `address` may be fetched from, else null. */
export function pictureAddress(address: string, origin: Origin): string | null {
  const text = address.trim();
  let url: URL;
  try {
    url = new URL(text, origin.base ?? location.href);
  } catch {
    return null;
  }
  // Carried in the HTML itself: nothing is fetched.
  if (url.protocol === 'data:') return /^data:image\//i.test(text) ? text : null;
  if (`${url.protocol}//${url.host}` === ownHost()) return url.href;
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || !origin.base) return null;
  try {
    return url.host === new URL(origin.base).host ? url.href : null;
  } catch {
    return null;
  }
}

// A `srcset`'s candidates read as the browser reads them: an address runs to
// the next blank (a data address may hold commas), and its descriptors run to
// the next comma, so "a.png 1x,https://elsewhere/b.png 2x" is two candidates.
function srcsetCandidates(value: string): { address: string; descriptors: string }[] {
  const candidates: { address: string; descriptors: string }[] = [];
  let at = 0;
  while (at < value.length) {
    while (at < value.length && /[\s,]/.test(value[at])) at += 1;
    if (at >= value.length) break;
    const start = at;
    while (at < value.length && !/\s/.test(value[at])) at += 1;
    let address = value.slice(start, at);
    let descriptors = '';
    if (/,$/.test(address)) {
      address = address.replace(/,+$/, '');
    } else {
      const from = at;
      let parens = 0;
      for (; at < value.length; at += 1) {
        if (value[at] === '(') parens += 1;
        else if (value[at] === ')' && parens > 0) parens -= 1;
        else if (value[at] === ',' && parens === 0) break;
      }
      descriptors = value.slice(from, at).trim();
      at += 1;
    }
    candidates.push({ address, descriptors });
  }
  return candidates;
}

// The candidates we fetch, and whether any was left out. Only plain width and
// density descriptors are written back, so nothing else can be read as an address.
function cleanSrcset(value: string, origin: Origin): { kept: string | null; dropped: boolean } {
  const kept: string[] = [];
  let dropped = false;
  for (const { address, descriptors } of srcsetCandidates(value)) {
    const plain = descriptors === '' || /^([\d.eE+-]+[wxh]\s*)+$/.test(descriptors);
    const allowed = plain ? pictureAddress(address, origin) : null;
    if (allowed) kept.push(descriptors ? `${allowed} ${descriptors}` : allowed);
    else dropped = true;
  }
  return { kept: kept.length ? kept.join(', ') : null, dropped };
}

const URL_FUNCTION = /(?:url|src)\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)/gi;

/**
 * `value` (a CSS value or an attribute holding `url()`) with every address made
 * absolute, or null when one of them is not a picture we fetch.
 */
function cleanUrls(value: string, origin: Origin): string | null {
  // An image set may name its pictures as plain strings.
  if (/image-set\(/i.test(value) && /image-set\([^)]*["']/i.test(value.replace(URL_FUNCTION, ''))) return null;
  let refused = false;
  const cleaned = value.replace(URL_FUNCTION, (whole, double, single, bare) => {
    const address: string = double ?? single ?? bare ?? '';
    // A part of this same picture (a gradient, a clip path).
    if (address.trim().startsWith('#')) return whole;
    const allowed = pictureAddress(address, origin);
    if (!allowed) refused = true;
    return `url("${(allowed ?? '').replace(/["\\\n]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}")`;
  });
  return refused ? null : cleaned;
}

// Declarations that take an element out of its place in the box, or above it.
const OUT_OF_BOX =
  /^(position|top|right|bottom|left|inset|z-index|transform|translate|rotate|scale|perspective|offset|zoom|-webkit-box-reflect)(-|$)/;

/** Takes out-of-box declarations and pictures from elsewhere out of an inline style; true when a picture went. */
function cleanStyle(element: Element & ElementCSSInlineStyle, origin: Origin): boolean {
  const style = element.style;
  const names = Array.from({ length: style.length }, (_, i) => style.item(i));
  let dropped = false;
  for (const name of names) {
    const value = style.getPropertyValue(name);
    if (OUT_OF_BOX.test(name) || (name.startsWith('margin') && value.includes('-'))) {
      style.removeProperty(name);
      continue;
    }
    if (!/(url|src|image-set)\(/i.test(value)) continue;
    const cleaned = cleanUrls(value, origin);
    if (cleaned === null) {
      style.removeProperty(name);
      dropped = true;
    } else if (cleaned !== value) {
      style.setProperty(name, cleaned, style.getPropertyPriority(name));
    }
  }
  if (!element.getAttribute('style')?.trim()) element.removeAttribute('style');
  return dropped;
}

// Elements that are nothing but the picture or media they fetch.
const FETCHERS = new Set(['img', 'image', 'feimage', 'source', 'track']);
const XLINK = 'http://www.w3.org/1999/xlink';

/** Keeps `element` to pictures from `origin` and to its own box; false when it should go. */
export function keepToOrigin(element: Element, origin: Origin): boolean {
  const tag = element.tagName.toLowerCase();
  let lost = false;
  const check = (name: string, clean: (value: string) => string | null, namespace: string | null = null) => {
    const value = element.getAttributeNS(namespace, name);
    if (value === null) return;
    const cleaned = clean(value);
    if (cleaned === null) {
      element.removeAttributeNS(namespace, name);
      lost = true;
    } else if (cleaned !== value) {
      element.setAttributeNS(namespace, name, cleaned);
    }
  };
  const picture = (value: string) => pictureAddress(value, origin);
  check('src', picture);
  check('poster', picture);
  check('background', picture);
  if (tag !== 'a') {
    // In pictures, href names what is drawn: a part of this picture, or a file to fetch.
    const sameDocument = (value: string) => (value.trim().startsWith('#') ? value : picture(value));
    check('href', sameDocument);
    check('href', sameDocument, XLINK);
  }
  const srcset = element.getAttribute('srcset');
  if (srcset !== null) {
    const { kept, dropped } = cleanSrcset(srcset, origin);
    if (kept === null) element.removeAttribute('srcset');
    else element.setAttribute('srcset', kept);
    lost ||= dropped;
  }
  for (const attribute of Array.from(element.attributes)) {
    if (attribute.name === 'style' || !/(url|src)\(/i.test(attribute.value)) continue;
    check(attribute.localName, (value) => cleanUrls(value, origin), attribute.namespaceURI);
  }
  if (element.hasAttribute('style')) {
    // Any element with inline style (MathML too) is cleaned; one whose style
    // can't be read here loses it.
    const style = (element as Partial<ElementCSSInlineStyle>).style;
    if (!(style instanceof CSSStyleDeclaration)) {
      if (/(url|src|image-set)\(/i.test(element.getAttribute('style') ?? '')) lost = true;
      element.removeAttribute('style');
    } else if (cleanStyle(element as Element & ElementCSSInlineStyle, origin)) lost = true;
  }
  if (lost) origin.leftOut += 1;
  const fetchesNothing = !['src', 'srcset', 'href'].some((name) => element.hasAttribute(name)) && !element.hasAttributeNS(XLINK, 'href');
  return !(lost && FETCHERS.has(tag) && fetchesNothing);
}

/**
 * Deeper than this, outside HTML keeps its words but not its elements: drawing
 * deep nesting takes time that grows faster than its size (100,000 nested
 * elements took seconds), and nothing that is read needs it.
 */
export const DEEPEST = 32;

/**
 * Flattens `element` into its text when it sits `DEEPEST` levels below the
 * body of the HTML being cleaned: what lies below is never walked at all.
 */
export function flattenWhenDeepest(element: Element): void {
  if (element.firstElementChild === null) return;
  let depth = 1;
  for (let up = element.parentElement; up && up.localName !== 'body' && depth < DEEPEST; up = up.parentElement) depth += 1;
  if (depth >= DEEPEST) element.textContent = element.textContent;
}
