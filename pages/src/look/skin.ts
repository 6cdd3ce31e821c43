// The skin: a collective's name, logo, colours and corners on this computer.

export interface Skin {
  name: string;
  logo: string;
  spectrum: string[];
  accent: string;
  bg: string;
  fg: string;
  radius: number | null;
}

export const emptySkin: Skin = { name: '', logo: '', spectrum: [], accent: '', bg: '', fg: '', radius: null };

export interface SkinChoice {
  id: string;
  label: string;
  skin: Skin;
}

const RAINBOW = ['#ff3b30', '#ff9500', '#ffcc00', '#34c759', '#00c7be', '#007aff', '#af52de'];

const skin = (partial: Partial<Skin>): Skin => ({ ...emptySkin, ...partial });

export const brandSkins: SkinChoice[] = [
  {
    id: 'ostravine',
    label: 'Ostravine',
    skin: skin({ name: 'Ostravine', logo: '/brand/ostravine.png', spectrum: RAINBOW, accent: '#007aff', bg: '#ffffff', radius: 12 }),
  },
  {
    id: 'tovrin',
    label: 'Tovrin',
    skin: skin({ name: 'Tovrin', logo: '/brand/tovrin.png', spectrum: RAINBOW, accent: '#007aff', bg: '#ffffff' }),
  },
  {
    id: 'brimfold',
    label: 'Quaymark',
    skin: skin({ name: 'BRIMFOLD', logo: '/brand/brimfold.png', spectrum: ['#0a0a0a', '#ff6a00', '#0a0a0a'], accent: '#ff6a00', bg: '#ffffff', radius: 6 }),
  },
];

export const skinPresets: SkinChoice[] = [
  { id: 'default', label: 'Default', skin: emptySkin },
  { id: 'dusk', label: 'Dusk', skin: skin({ spectrum: ['#7c3aed', '#db2777', '#f59e0b'], accent: '#7c3aed', bg: '#fbfafd' }) },
  { id: 'terminal', label: 'Terminal', skin: skin({ spectrum: ['#22c55e', '#16a34a'], accent: '#16a34a', bg: '#fbfdfb', radius: 4 }) },
  { id: 'ember', label: 'Ember', skin: skin({ spectrum: ['#f97316', '#ef4444', '#b91c1c'], accent: '#ef4444', bg: '#fffaf7' }) },
  { id: 'ocean', label: 'Ocean', skin: skin({ spectrum: ['#06b6d4', '#0ea5e9', '#3b82f6'], accent: '#0ea5e9', bg: '#f7fbfd', radius: 14 }) },
];

/** What the Customise form shows for a field the skin leaves empty. */
export const editorDefaults = { spectrum: RAINBOW, accent: '#007aff', bg: '#ffffff', radius: 10 };

export function brandSkin(id: string): SkinChoice | undefined {
  return brandSkins.find((b) => b.id === id);
}

export function isBrandLogo(logo: string): boolean {
  return brandSkins.some((b) => b.skin.logo === logo);
}

/**
 * A collective's own logo: its edition's brand skin (the partner edition names
 * none as its default, so its skin is found by the edition's id).
 */
export function editionLogo(edition: { id: string; defaultSkin: string }): string {
  return (brandSkin(edition.defaultSkin) ?? brandSkin(edition.id))?.skin.logo ?? '';
}
