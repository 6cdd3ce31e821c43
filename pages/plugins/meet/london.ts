// When the weekly call happens: 15:00 on the wall clocks of London on its
// date, whatever the season, and live for ninety minutes from then.
export const CALL_MS = 5_400_000;

const wallClock = new Intl.DateTimeFormat('en-GB', {
  timeZone: 'Europe/London',
  hourCycle: 'h23',
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
});

/** Minutes London is ahead of UTC at an instant (0 in winter, 60 in summer). */
function londonOffset(at: number): number {
  const part = (type: string) => Number(wallClock.formatToParts(new Date(at)).find((p) => p.type === type)?.value);
  const asUtc = Date.UTC(part('year'), part('month') - 1, part('day'), part('hour'), part('minute'), part('second'));
  return Math.round((asUtc - Math.floor(at / 1000) * 1000) / 60_000);
}

/** The instant London shows 15:00 on a "YYYY-MM-DD" date, or null for another text. */
export function callStart(date: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  // The clocks change at 01:00 UTC, so midday UTC has the afternoon's offset.
  return Date.UTC(y, mo, d, 15) - londonOffset(Date.UTC(y, mo, d, 12)) * 60_000;
}

export type CallBadge = { text: string; live: boolean };

/** The next call's badge at `now`: live, a countdown, or still being scheduled. */
export function callBadge(start: number | null, now: number): CallBadge {
  if (start === null || now >= start + CALL_MS) return { text: 'Being scheduled', live: false };
  if (now >= start) return { text: 'Live now', live: true };
  const minutes = Math.floor((start - now) / 60_000);
  const [d, h, m] = [Math.floor(minutes / 1440), Math.floor((minutes % 1440) / 60), minutes % 60];
  // A countdown in hundreds of days means nothing; so far ahead the date says it.
  if (d >= 365) return { text: farDay.format(new Date(start)), live: false };
  if (d >= 1) return { text: `in ${d}d ${h}h`, live: false };
  if (minutes >= 60) return { text: `in ${Math.floor(minutes / 60)}h ${m}m`, live: false };
  if (minutes >= 1) return { text: `in ${minutes} min`, live: false };
  return { text: 'any moment now', live: false };
}

const longDay = new Intl.DateTimeFormat('en-GB', { timeZone: 'Europe/London', weekday: 'long', day: 'numeric', month: 'long' });
const farDay = new Intl.DateTimeFormat('en-GB', { timeZone: 'Europe/London', day: 'numeric', month: 'long', year: 'numeric' });
const londonYear = (at: number) => new Intl.DateTimeFormat('en-GB', { timeZone: 'Europe/London', year: 'numeric' }).format(new Date(at));

/** "Monday 6 January" in London time (with the year when it isn't this year's), or "scheduling…". */
export function callDate(start: number | null, now = Date.now()): string {
  if (start === null) return 'scheduling…';
  const day = longDay.format(new Date(start));
  return londonYear(start) === londonYear(now) ? day : `${day} ${londonYear(start)}`;
}

const sessionDay = new Intl.DateTimeFormat('en-GB', { timeZone: 'UTC', day: 'numeric', month: 'long', year: 'numeric' });

/** A session's date as "6 January 2026", read as noon UTC of that date. */
export function sessionDate(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date ?? '');
  return m ? sessionDay.format(new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12))) : date;
}
