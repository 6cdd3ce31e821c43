// The one way outside HTML (journal pieces, session decks) reaches the page:
// DOMPurify with scripts, event handlers, frames and plugins taken out, and
// links kept only when they lead to a web page or an e-mail address. Outside
// HTML is there to be read: forms, their controls and image maps go too (a
// form's button would reload the program, an area would lead the window away),
// and so do style sheets, which would restyle the whole window. It can't pass
// for our own controls either: dialogs, pop-overs and styles that lift it out
// of its box go, pictures come only from where it came from, nothing plays by
// itself, and nesting is capped (deep nesting holds the window for seconds).
import createDOMPurify, { type DOMPurify } from 'dompurify';
import { safeLink } from './link';
import { flattenWhenDeepest, keepToOrigin, type Origin } from './outside';

export interface SanitizeOptions {
  /** Where relative links point; without it a relative link loses its address. */
  base?: string;
}

const FRAMES_AND_PLUGINS = ['iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'portal', 'base', 'meta', 'link'];
const FORMS_AND_MAPS = [
  'form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea', 'datalist', 'output', 'fieldset', 'legend', 'label',
  'keygen', 'isindex', 'map', 'area',
];
// What draws over the page or moves by itself.
const OVERLAYS_AND_MOTION = ['dialog', 'marquee', 'animatecolor', 'animatemotion', 'animatetransform'];
const CONFIG = {
  FORBID_TAGS: ['script', 'style', ...FRAMES_AND_PLUGINS, ...FORMS_AND_MAPS, ...OVERLAYS_AND_MOTION],
  FORBID_ATTR: [
    'srcdoc', 'formaction', 'action', 'ping', 'usemap', 'ismap', 'form', 'popover', 'popovertarget', 'popovertargetaction',
    'commandfor', 'command', 'autoplay',
  ],
  ALLOW_DATA_ATTR: false,
};

let purifier: DOMPurify | null = null;
// Read by the hook while one sanitize call runs (the page is single-threaded).
let origin: Origin = { leftOut: 0 };

function instance(): DOMPurify {
  if (purifier) return purifier;
  // An instance of our own, so these hooks never touch another user of the library.
  const made = createDOMPurify(window);
  made.addHook('beforeSanitizeElements', (node) => {
    if (node instanceof Element) flattenWhenDeepest(node);
  });
  made.addHook('afterSanitizeAttributes', (node) => {
    if (!(node instanceof Element)) return;
    if (!keepToOrigin(node, origin)) {
      node.remove();
      return;
    }
    const tag = node.tagName.toLowerCase();
    if (tag !== 'a') return;
    const href = node.getAttribute('href');
    if (href === null) return;
    const link = safeLink(href, origin.base);
    if (link === null) {
      node.removeAttribute('href');
    } else {
      node.setAttribute('href', link);
      node.setAttribute('rel', 'noopener noreferrer');
    }
    node.removeAttribute('target');
  });
  purifier = made;
  return made;
}

/**
 * Outside HTML made safe, as nodes ready to be put into the page (no second
 * parse of the cleaned text), and how many pictures from elsewhere were left out.
 */
export function sanitizeFragment(html: string, options: SanitizeOptions = {}): { nodes: DocumentFragment; leftOut: number } {
  const purify = instance();
  origin = { base: options.base, leftOut: 0 };
  try {
    const nodes = purify.sanitize(String(html ?? ''), { ...CONFIG, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment();
    return { nodes, leftOut: origin.leftOut };
  } finally {
    origin = { leftOut: 0 };
  }
}

/** Outside HTML made safe to show inside the page. */
export function sanitizeHtml(html: string, options: SanitizeOptions = {}): string {
  const box = document.createElement('div');
  box.append(sanitizeFragment(html, options).nodes);
  return box.innerHTML;
}
