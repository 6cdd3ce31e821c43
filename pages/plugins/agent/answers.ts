// Tidying answers: the service may end an answer with markers such as
// "ACTION: open: meet", which become buttons, never text.

const MARKER = /[ \t*]*ACTION[ \t]*:[ \t*]*open[ \t]*:[ \t]*([A-Za-z]+)[ \t*]*[.,]?/gi;
const MARKER_LINE = /^[ \t*]*ACTION[ \t]*:/i;
// Only a marker of its own: "transaction:" or "Interaction:" end in the same letters.
const TRAILING_MARKER = /\bACTION[ \t]*:/i;

export const MAX_ACTIONS = 2;

/** The answer without its markers, and the known modules they name (at most two). */
export function takeActions(text: string, known: (id: string) => boolean): { a: string; actions: string[] } {
  const actions: string[] = [];
  for (const match of text.matchAll(MARKER)) {
    const id = match[1].toLowerCase();
    if (known(id) && !actions.includes(id) && actions.length < MAX_ACTIONS) actions.push(id);
  }
  return { a: cleanAnswer(text.replace(MARKER, '')), actions };
}

/** The answer as shown: no markers (also a half-written one at the end), no bold marks, no spaced dashes. */
export function cleanAnswer(text: string): string {
  let out = text.trimEnd();
  const lastStart = out.lastIndexOf('\n') + 1;
  const marker = TRAILING_MARKER.exec(out.slice(lastStart));
  if (marker) out = out.slice(0, lastStart + marker.index).replace(/[\s*]+$/, '');
  out = out
    .split('\n')
    .filter((line) => !MARKER_LINE.test(line))
    .join('\n');
  return out
    .replaceAll('**', '')
    .replace(/[ \t]+[—–][ \t]+/g, ', ')
    .trim();
}
