// Members are loaded lazily: the first sync names only the people who wrote in
// each room's first timeline, which keeps it small in a large room. The whole
// member list of a room is read from the homeserver on demand: the open room's
// at once (mentions need it), every other joined room's in the background for
// the people list, one room at a time.
import type { MatrixClient } from 'matrix-js-sdk';

export interface MembersHost {
  readonly client: MatrixClient | null;
  /** Redraws the lists soon (a burst of loads makes one refresh). */
  refreshSoon(): void;
}

/** Reads a joined room's members once; a failure is tried again the next time. */
export async function loadRoomMembers(host: MembersHost, roomId: string | null): Promise<void> {
  const room = roomId ? host.client?.getRoom(roomId) : null;
  if (!room || room.getMyMembership() !== 'join') return;
  try {
    if (await room.loadMembersIfNeeded()) host.refreshSoon();
  } catch {
    /* the people known from the timeline stay; the next opening asks again */
  }
}

/** Reads every joined room's members, the open room's first; stops when the client is replaced. */
export async function loadAllMembers(host: MembersHost, first: string | null): Promise<void> {
  const client = host.client;
  if (!client) return;
  await loadRoomMembers(host, first);
  for (const room of client.getRooms()) {
    if (host.client !== client) return;
    await loadRoomMembers(host, room.roomId);
  }
}
