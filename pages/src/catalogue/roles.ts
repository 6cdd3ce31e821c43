// Words about roles shared by the access grid and the invite: who holds a
// role (one source for the header's count and the list's names) and who
// decides, as a sentence that starts with a capital and agrees.
import type { AccessGrid, AccessMe } from '../checkin/access';

type Role = AccessGrid['roles'][number];

/** Who holds a role: the people the member's record lists when it lists them, else the grid's count. */
export function roleHolders(role: Role, me: AccessMe | null | undefined): { count: number; names?: string[] } {
  if (!me?.people) return { count: Number.isFinite(role.holders) ? role.holders : 0 };
  const names = me.people.filter((p) => p.roles.includes(role.id)).map((p) => p.userId);
  return { count: names.length, names };
}

// "the stewards", "Ada and Grace": more than one decides.
const plural = (who: string) => /\s(and|&)\s|,/.test(who) || /[^su]s$/i.test(who.trim());

/** "the stewards" → "the stewards decide", "Ada" → "Ada decides", for the middle of a sentence. */
export function decides(approvers: string | null | undefined): string {
  const who = approvers?.trim() || 'the approvers';
  return `${who} ${plural(who) ? 'decide' : 'decides'}`;
}

/** The same at the start of a sentence: "The stewards decide". */
export function whoDecides(approvers: string | null | undefined): string {
  const text = decides(approvers);
  return `${text.charAt(0).toUpperCase()}${text.slice(1)}`;
}

/** "member" → "a member", "operator" → "an operator". */
export const withArticle = (noun: string) => `${/^[aeiou]/i.test(noun) ? 'an' : 'a'} ${noun}`;
