// Outside HTML, made safe before it is shown.
export { safeLink, sanitizeHtml, type SanitizeOptions } from './sanitize';
export { SafeHtml } from './SafeHtml';
