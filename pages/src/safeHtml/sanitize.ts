// The one way outside HTML (journal pieces, session decks) reaches the page:
// DOMPurify with scripts, event handlers, frames and plugins taken out, and
// links kept only when they lead to a web page or an e-mail address. Outside
// HTML is there to be read: forms, their controls and image maps go too (a
// form's button would reload the program, an area would lead the window away),
// and so do style sheets, which would restyle the whole window.
import createDOMPurify, { type DOMPurify } from 'dompurify';
import { safeLink } from './link';

export interface SanitizeOptions {
  /** Where relative links point; without it a relative link loses its address. */
  base?: string;
}

const FRAMES_AND_PLUGINS = ['iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'portal', 'base', 'meta', 'link'];
const FORMS_AND_MAPS = [
  'form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea', 'datalist', 'output', 'fieldset', 'legend', 'label',
  'keygen', 'isindex', 'map', 'area',
];
const CONFIG = {
  FORBID_TAGS: ['script', 'style', ...FRAMES_AND_PLUGINS, ...FORMS_AND_MAPS],
  FORBID_ATTR: ['srcdoc', 'formaction', 'action', 'ping', 'usemap', 'ismap', 'form', 'popovertarget', 'commandfor'],
  ALLOW_DATA_ATTR: false,
};

let purifier: DOMPurify | null = null;
// Read by the hook while one sanitize call runs (the page is single-threaded).
let linkBase: string | undefined;

function instance(): DOMPurify {
  if (purifier) return purifier;
  // An instance of our own, so these hooks never touch another user of the library.
  const made = createDOMPurify(window);
  made.addHook('afterSanitizeAttributes', (node) => {
    if (!(node instanceof Element)) return;
    const tag = node.tagName.toLowerCase();
    if (tag !== 'a') return;
    const href = node.getAttribute('href');
    if (href === null) return;
    const link = safeLink(href, linkBase);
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

function withBase<T>(options: SanitizeOptions, clean: (purify: DOMPurify) => T): T {
  const purify = instance();
  linkBase = options.base;
  try {
    return clean(purify);
  } finally {
    linkBase = undefined;
  }
}

/** Outside HTML made safe to show inside the page. */
export function sanitizeHtml(html: string, options: SanitizeOptions = {}): string {
  return withBase(options, (purify) => purify.sanitize(String(html ?? ''), CONFIG));
}

/** The same, as nodes ready to be put into the page (no second parse of the cleaned text). */
export function sanitizeFragment(html: string, options: SanitizeOptions = {}): DocumentFragment {
  const made = withBase(options, (purify) => purify.sanitize(String(html ?? ''), { ...CONFIG, RETURN_DOM_FRAGMENT: true }));
  return made ?? document.createDocumentFragment();
}
