// Puts a skin on the page's design tokens, keeping dark mode readable.
import { readJson } from '../edition/storage';
import { hexColour, isTooDark } from './colours';
import { brandSkin, emptySkin, isBrandLogo, type Skin } from './skin';
import { validSkin } from './skinCode';

export const SKIN_KEY = 'vantle.skin.v1';

/** The CSS gradient for a list of colours, or null for the style sheet's. */
export function spectrumGradient(colours: string[], dark: boolean): string | null {
  if (!colours.length) return null;
  const shown = colours.map((c) => (dark && isTooDark(c) ? '#ededed' : (hexColour(c) ?? c)));
  if (shown.length === 1) return `linear-gradient(90deg, ${shown[0]} 0%, ${shown[0]} 100%)`;
  const stops = shown.map((c, i) => `${c} ${Math.round((i / (shown.length - 1)) * 100)}%`);
  return `linear-gradient(90deg, ${stops.join(', ')})`;
}

/** The token values a skin sets; null leaves the style sheet's value. */
export function skinTokens(skin: Skin, dark: boolean): Record<string, string | null> {
  const colour = (c: string) => (c ? (hexColour(c) ?? c) : null);
  return {
    '--spectrum': spectrumGradient(skin.spectrum, dark),
    '--accent': !skin.accent || (dark && isTooDark(skin.accent)) ? null : colour(skin.accent),
    '--bg': dark ? null : colour(skin.bg),
    '--fg': dark ? null : colour(skin.fg),
    '--radius': skin.radius === null ? null : `${skin.radius}px`,
  };
}

export function applySkin(skin: Skin, dark: boolean, root: HTMLElement = document.documentElement): void {
  for (const [token, value] of Object.entries(skinTokens(skin, dark))) {
    if (value === null) root.style.removeProperty(token);
    else root.style.setProperty(token, value);
  }
}

/** The skin of this computer, or the edition's brand skin when none is stored or it can't be used. */
export function loadStoredSkin(defaultSkin: string): Skin {
  const fallback = { ...emptySkin, ...(brandSkin(defaultSkin)?.skin ?? {}) };
  const stored = readJson(SKIN_KEY);
  if (stored === undefined) return fallback;
  const skin = validSkin(stored, true);
  if (!skin || (skin.logo.startsWith('/brand/') && !isBrandLogo(skin.logo))) return fallback;
  return skin;
}
