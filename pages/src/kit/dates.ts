// Dates from outside (a service's answer, a stored record) arrive as Unix
// seconds, milliseconds or ISO text, and sometimes as nothing readable. One
// reader for all of them, so a bad date shows as unknown and never throws
// while a panel draws (Intl throws on an invalid date).

export type DateUnit = 'ms' | 's';

const NUMERIC = /^-?\d+(\.\d+)?$/;

/** The date `value` stands for (a number in `unit`, ISO text or a Date), or null when it can't be read. */
export function readDate(value: unknown, unit: DateUnit = 'ms'): Date | null {
  let ms: number;
  if (value instanceof Date) ms = value.getTime();
  else if (typeof value === 'number') ms = unit === 's' ? value * 1000 : value;
  else if (typeof value === 'string' && value.trim()) {
    const text = value.trim();
    ms = NUMERIC.test(text) ? Number(text) * (unit === 's' ? 1000 : 1) : Date.parse(text);
  } else return null;
  if (!Number.isFinite(ms)) return null;
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? null : date;
}

export interface ShowDateOptions {
  unit?: DateUnit;
  /** What an unreadable date reads as. */
  unknown?: string;
  locale?: string;
}

/** `value` formatted with `format` (en-GB), or "unknown" when it can't be read. */
export function showDate(value: unknown, format: Intl.DateTimeFormatOptions, { unit = 'ms', unknown = 'unknown', locale = 'en-GB' }: ShowDateOptions = {}): string {
  const date = readDate(value, unit);
  if (!date) return unknown;
  try {
    return new Intl.DateTimeFormat(locale, format).format(date);
  } catch {
    return unknown;
  }
}
