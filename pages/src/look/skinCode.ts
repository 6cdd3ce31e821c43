// Skin codes: a skin shared as text. A pasted code is outside input, so it
// may only carry real colours and logos from our own pages or https.
import { hexColour } from './colours';
import { emptySkin, type Skin } from './skin';

const PREFIX = 'tovrin-skin:';

/** "/brand/x.png" style paths of our own pages, or https addresses. */
export function isAllowedLogo(logo: string): boolean {
  if (logo === '') return true;
  if (logo.startsWith('/') && !logo.startsWith('//') && !logo.includes('\\')) return true;
  try {
    return new URL(logo).protocol === 'https:';
  } catch {
    return false;
  }
}

function colourField(value: unknown): string | null {
  if (value === undefined || value === '') return '';
  return typeof value === 'string' ? hexColour(value) : null;
}

type FieldCheck = { ok: boolean };

/**
 * The skin an object describes. Strict (pasted codes): null when any field is
 * not allowed. Lenient (this computer's own stored skin): such fields are dropped.
 */
export function validSkin(value: unknown, lenient = false): Skin | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const check: FieldCheck = { ok: true };
  const bad = <T,>(fallback: T): T => {
    check.ok = false;
    return fallback;
  };
  const name = typeof (v.name ?? '') === 'string' ? ((v.name ?? '') as string) : bad('');
  const logoIn = v.logo ?? '';
  const logo = typeof logoIn === 'string' && isAllowedLogo(logoIn) ? logoIn : bad('');
  const spectrumIn = v.spectrum ?? [];
  const spectrumAll = Array.isArray(spectrumIn)
    ? spectrumIn.map((c) => (typeof c === 'string' ? hexColour(c) : null))
    : [bad(null)];
  const spectrum = spectrumAll.every((c) => c !== null) ? (spectrumAll as string[]) : bad([]);
  const colour = (field: unknown) => colourField(field) ?? bad('');
  const accent = colour(v.accent);
  const bg = colour(v.bg);
  const fg = colour(v.fg);
  let radius: number | null = null;
  if (v.radius !== undefined && v.radius !== null) {
    if (typeof v.radius === 'number' && Number.isFinite(v.radius) && v.radius >= 0) radius = Math.round(v.radius);
    else bad(null);
  }
  if (!check.ok && !lenient) return null;
  return { ...emptySkin, name, logo, spectrum, accent, bg, fg, radius };
}

function toBase64(text: string): string {
  let binary = '';
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function fromBase64(text: string): string {
  const binary = atob(text);
  return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

export function encodeSkin(skin: Skin): string {
  const fields: Partial<Skin> = {};
  if (skin.name) fields.name = skin.name;
  if (skin.logo) fields.logo = skin.logo;
  if (skin.spectrum.length) fields.spectrum = skin.spectrum;
  if (skin.accent) fields.accent = skin.accent;
  if (skin.bg) fields.bg = skin.bg;
  if (skin.fg) fields.fg = skin.fg;
  if (skin.radius !== null) fields.radius = skin.radius;
  return PREFIX + toBase64(JSON.stringify(fields));
}

/** A skin from a code, with or without its prefix, or plain JSON; null when unreadable. */
export function decodeSkin(text: string): Skin | null {
  let body = text.trim();
  if (body.startsWith(PREFIX)) body = body.slice(PREFIX.length).trim();
  try {
    return validSkin(JSON.parse(body.startsWith('{') ? body : fromBase64(body)));
  } catch {
    return null;
  }
}
