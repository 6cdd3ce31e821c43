// A large account's first sync handed to the Matrix library a few rooms at a
// time. The library takes in a sync answer in one go, and a thousand rooms
// kept the page busy for seconds before chat could be used; in slices, the
// first room (with invites and account data) is ready at once and the other
// rooms follow, each slice a short task of its own, in the order of the list.
import { roomsByName } from './preview';

type Raw = Record<string, unknown>;
const obj = (v: unknown): Raw => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Raw) : {});

/** Joined rooms handed over in each slice after the first. */
export const ROOMS_PER_SLICE = 25;

/**
 * The first sync's answer cut into answers the library can take one after
 * another: the first holds everything but the joined rooms, and of those
 * `first` (else the first by name) alone; the others hold only joined rooms,
 * group rooms by name first, and the same `next_batch`, so that syncing goes
 * on from where the whole answer would have left it. An answer small enough
 * stays whole.
 */
export function sliceSync(answer: unknown, first: string | null, per = ROOMS_PER_SLICE): Raw[] {
  const whole = obj(answer);
  const rooms = obj(whole.rooms);
  const join = obj(rooms.join);
  const ids = Object.keys(join);
  if (ids.length <= per + 1 || typeof whole.next_batch !== 'string') return [whole];
  const ordered = roomsByName(whole);
  const head = first && first in join ? first : ordered[0] ?? ids[0];
  const listed = new Set([head, ...ordered]);
  // Rooms not in the list (one-to-one conversations) after the list's own.
  const rest = [...ordered, ...ids.filter((id) => !listed.has(id))].filter((id) => id !== head);
  const pick = (some: string[]) => Object.fromEntries(some.map((id) => [id, join[id]]));
  const slices: Raw[] = [{ ...whole, rooms: { ...rooms, join: pick([head]) } }];
  for (let i = 0; i < rest.length; i += per) slices.push({ next_batch: whole.next_batch, rooms: { join: pick(rest.slice(i, i + per)) } });
  return slices;
}
