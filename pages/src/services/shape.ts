// Reading an outside answer field by field: each reader takes what it uses
// only when it has the expected type, so a missing or odd field reads as
// absent (and the panel says "unknown" or fails in plain words), never as
// "undefined" on screen or a throw while drawing.

export type Fields = Record<string, unknown>;

/** An object's fields, or null for anything that isn't a plain object. */
export const fieldsOf = (v: unknown): Fields | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Fields) : null);

/** A non-blank text, else undefined. */
export const textOf = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() ? v : undefined);

/** A finite number, else undefined. */
export const numberOf = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** A list, else an empty one. */
export const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The texts of a list, leaving out whatever isn't one. */
export const textsOf = (v: unknown): string[] => listOf(v).filter((e): e is string => typeof e === 'string');
