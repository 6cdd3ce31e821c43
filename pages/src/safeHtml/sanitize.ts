// The one way outside HTML (journal pieces, session decks) reaches the page:
// DOMPurify with scripts, event handlers, frames and plugins taken out, and
// links kept only when they lead to a web page or an e-mail address.
import createDOMPurify, { type DOMPurify } from 'dompurify';
import { safeLink } from './link';

export interface SanitizeOptions {
  /** Where relative links point; without it a relative link loses its address. */
  base?: string;
}

const FRAMES_AND_PLUGINS = ['iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'portal', 'base', 'meta', 'link'];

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
    if (tag !== 'a' && tag !== 'area') return;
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

/** Outside HTML made safe to show inside the page. */
export function sanitizeHtml(html: string, options: SanitizeOptions = {}): string {
  const purify = instance();
  linkBase = options.base;
  try {
    return purify.sanitize(String(html ?? ''), {
      FORBID_TAGS: ['script', ...FRAMES_AND_PLUGINS],
      FORBID_ATTR: ['srcdoc', 'formaction', 'action', 'ping'],
      ALLOW_DATA_ATTR: false,
    });
  } finally {
    linkBase = undefined;
  }
}
