// Members are loaded lazily: the first sync names only the people who wrote in
// each room's first timeline, which keeps it small in a large room. The whole
// member list of a room is read from the homeserver on demand: the open room's
// at once (mentions need it), every other joined room's, one room at a time,
// once the people list is first looked at (scrolled to or searched).
import type { MatrixClient } from 'matrix-js-sdk';

export interface MembersHost {
  readonly client: MatrixClient | null;
  /** Redraws the lists soon (a burst of loads makes one refresh). */
  refreshSoon(): void;
}

/** Reads a joined room's members once (a failure is tried again the next time); answers whether any came. */
export async function loadRoomMembers(host: MembersHost, roomId: string | null, redraw = true): Promise<boolean> {
  const room = roomId ? host.client?.getRoom(roomId) : null;
  if (!room || room.getMyMembership() !== 'join') return false;
  try {
    const came = await room.loadMembersIfNeeded();
    if (came && redraw) host.refreshSoon();
    return came;
  } catch {
    /* the people known from the timeline stay; the next opening asks again */
    return false;
  }
}

/** Rooms read between two redraws of the lists, so a hundred rooms don't redraw a hundred times. */
const REDRAW_EVERY = 20;

/** Reads every joined room's members, the open room's first; stops when the client is replaced. */
export async function loadAllMembers(host: MembersHost, first: string | null): Promise<void> {
  const client = host.client;
  if (!client) return;
  await loadRoomMembers(host, first);
  let unshown = 0;
  for (const room of client.getRooms()) {
    if (host.client !== client || !client.clientRunning) return;
    if (await loadRoomMembers(host, room.roomId, false)) unshown += 1;
    if (unshown >= REDRAW_EVERY) {
      unshown = 0;
      host.refreshSoon();
    }
  }
  if (unshown) host.refreshSoon();
}
