import type { VantleModule } from '../registry/types';

export const railLabel = (m: VantleModule) => (m.lab ? `${m.title} (lab)` : m.title);
export const railTooltip = (m: VantleModule) => `${railLabel(m)}: ${m.tagline}`;
