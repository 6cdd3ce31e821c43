// Dates and short forms as the profile shows them, in British English. The
// dates come from the door and from stored records: numbers are Unix seconds,
// texts ISO times, and anything unreadable shows as "unknown".
import { showDate } from '../kit';

const format = (options: Intl.DateTimeFormatOptions) => (at: unknown) => showDate(at, options, { unit: 's' });

/** "1 July" */
export const dayFullMonth = format({ day: 'numeric', month: 'long' });
/** "1 July 2026" */
export const dayFullMonthYear = format({ day: 'numeric', month: 'long', year: 'numeric' });
/** "Wed 14:30" */
export const weekdayTime = format({ weekday: 'short', hour: '2-digit', minute: '2-digit', hour12: false });
/** "1 Jul, 14:30" */
export const dayShortMonthTime = format({ day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit', hour12: false });

/** An account's first six characters, "…" and its last four. */
export const shortAccount = (account: string) => (account.length > 10 ? `${account.slice(0, 6)}…${account.slice(-4)}` : account);

/** The host of an address, or the address itself when it can't be read. */
export function hostOf(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}
