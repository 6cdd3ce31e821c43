// The rooms' histories in memory: each live timeline is cut back to a bounded
// length as messages keep coming, and what was cut (or never synced: the first
// sync brings only the last few events) is read back from the homeserver when
// the member scrolls up.
import type { MatrixClient, Room } from 'matrix-js-sdk';

/** Past `limit` events a room's live timeline is cut back to its newest `keep`. */
export const timelineBounds = { limit: 400, keep: 250 };

/** Events the first sync brings for each room. */
export const FIRST_TIMELINE = 10;

/** Events asked for each time the member reads further back. */
export const OLDER_PAGE = 30;

// The library's direction and method enums are values of its chunk; their texts are what it sends.
const BACKWARDS = 'b' as never;
const trimming = new WeakSet<Room>();

/**
 * Cuts the room's live timeline back to its newest events once it is over the
 * limit. The homeserver's token for the place just before the oldest event kept
 * becomes where reading back starts, so nothing cut is lost. Answers whether it cut.
 */
export async function trimTimeline(client: MatrixClient, room: Room, limit = timelineBounds.limit): Promise<boolean> {
  const timeline = room.getLiveTimeline();
  const events = timeline.getEvents();
  if (events.length <= limit || trimming.has(room)) return false;
  // The oldest kept must be on the server (a local echo has no place there yet).
  const oldest = events.slice(events.length - timelineBounds.keep).find((e) => !(e.getId() ?? '~').startsWith('~'));
  if (!oldest) return false;
  trimming.add(room);
  try {
    const path = `/rooms/${encodeURIComponent(room.roomId)}/context/${encodeURIComponent(oldest.getId()!)}`;
    const context = await client.http.authedRequest<{ start?: unknown }>('GET' as never, path, {
      limit: '0',
      filter: JSON.stringify({ lazy_load_members: true }),
    });
    // A sync that started the timeline afresh meanwhile has already let go of the old one.
    if (typeof context.start !== 'string' || room.getLiveTimeline() !== timeline) return false;
    const at = timeline.getEvents().indexOf(oldest);
    if (at <= 0) return false;
    for (const event of timeline.getEvents().slice(0, at)) room.removeEvent(event.getId()!);
    timeline.setPaginationToken(context.start, BACKWARDS);
    return true;
  } catch {
    // Keeping a few more events is harmless; the next new message tries again.
    return false;
  } finally {
    trimming.delete(room);
  }
}

/** Whether the homeserver holds older events than the room's live timeline. */
export const hasOlder = (room: Room) => room.getLiveTimeline().getPaginationToken(BACKWARDS) !== null;

/**
 * Reads older events back into the room's live timeline until at least one more
 * message came or its start is reached (a room's first events are mostly
 * memberships). Answers whether there are older ones still.
 */
export async function readOlder(client: MatrixClient, room: Room, pages = 5): Promise<boolean> {
  const messages = () => room.getLiveTimeline().getEvents().filter((e) => e.getType() === 'm.room.message').length;
  const before = messages();
  for (let i = 0; i < pages && hasOlder(room) && messages() === before; i += 1) await client.scrollback(room, OLDER_PAGE);
  return hasOlder(room);
}
