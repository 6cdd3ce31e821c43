// Colour rules shared by the look and the modules.

const HEX = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

/** "#rrggbb" for a three- or six-digit hexadecimal colour, else null. */
export function hexColour(text: string): string | null {
  const m = HEX.exec(text.trim());
  if (!m) return null;
  const digits = m[1].length === 3 ? [...m[1]].map((d) => d + d).join('') : m[1];
  return `#${digits.toLowerCase()}`;
}

function channels(hex: string): [number, number, number] {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

/** Too dark to show on the dark theme's background. */
export function isTooDark(colour: string): boolean {
  const hex = hexColour(colour);
  if (!hex) return false;
  const [r, g, b] = channels(hex).map((c) => c / 255);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b < 0.22;
}

const INK: Record<string, string> = {
  agent: '#7b4fc4',
  chat: '#0078bf',
  meet: '#ff7a3d',
  magazine: '#ff48b0',
  fundraise: '#1f9d6b',
  spend: '#3b49df',
  structure: '#e0a800',
  operations: '#00a19a',
  notes: '#ffd400',
  identity: '#e5383b',
  settings: '#6b6b6b',
  how: '#1a1a1a',
};
const INK_CYCLE = ['#0078bf', '#ff48b0', '#1f9d6b', '#7b4fc4', '#ff7a3d'];

/** A module's own colour: fixed for the known ones, stable for any other id. */
export function inkColour(id: string): string {
  if (Object.hasOwn(INK, id)) return INK[id];
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(31, h) + id.charCodeAt(i)) >>> 0;
  return INK_CYCLE[h % 5];
}

/** Text colour that reads on the given background colour. */
export function textOnColour(colour: string): string {
  const lower = colour.trim().toLowerCase();
  if (lower === '#ffd400' || lower === '#e0a800') return '#1a1a1a';
  if (/^#[0-9a-f]{6}$/.test(lower)) {
    const [r, g, b] = channels(lower);
    if ((0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.62) return '#1a1a1a';
  }
  return '#ffffff';
}
