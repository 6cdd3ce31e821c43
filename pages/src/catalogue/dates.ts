// Dates as the catalogue shows them: day and short month, British English.
import { showDate } from '../kit/dates';

/** An outside time text as "1 Jul"; one that can't be read shows as "unknown". */
export const dayShortMonth = (at: unknown): string => showDate(at, { day: 'numeric', month: 'short' });
