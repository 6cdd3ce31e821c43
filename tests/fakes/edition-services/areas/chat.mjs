// Chat: the sign-in service hands a signed-in member their Matrix login on
// the fake homeserver running in this process (tests/fakes/matrix), and
// invites an address from elsewhere into the members room.
import { currentHomeserver } from '../../matrix/server.mjs';

const unauthorised = { status: 401, body: { error: 'That sign-in is no longer valid.' } };
const liveSession = (door, token) => {
  const s = typeof token === 'string' ? door.sessions.get(token) : undefined;
  return s && !s.revoked ? s : undefined;
};
const MXID = /^@[^:\s]+:\S+$/;

/** The Matrix local part a member of the door gets: their door id, in the characters Matrix allows. */
export const localpartOf = (userId) => String(userId).toLowerCase().replace(/[^a-z0-9._=\-]/g, '_');

export const signIn = {
  matrix: ({ door, body }) => {
    const member = liveSession(door, body?.session);
    if (!member) return unauthorised;
    const homeserver = currentHomeserver();
    if (!homeserver) return { status: 503, body: { notOpen: true, error: 'The chat server is not running yet.' } };
    const login = homeserver.provision(localpartOf(member.userId), member.displayName || undefined);
    return {
      status: 200,
      body: { baseUrl: homeserver.baseUrl, accessToken: login.access_token, userId: login.user_id, roomId: login.room_id },
    };
  },
  'matrix-link': ({ door, body }) => {
    if (!liveSession(door, body?.session)) return unauthorised;
    const mxid = typeof body?.mxid === 'string' ? body.mxid.trim() : '';
    if (!MXID.test(mxid)) return { status: 400, body: { error: 'That is not a Matrix address.' } };
    return { status: 200, body: { invited: mxid } };
  },
};
