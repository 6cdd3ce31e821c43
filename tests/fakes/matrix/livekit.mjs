// The LiveKit JWT service at the homeserver's "/livekit/jwt": it checks the
// OpenID token the homeserver issued and hands out a LiveKit address and a
// token naming the room and the member. No media server stands behind it.
import { MatrixError } from './store.mjs';

export const livekitRoutes = [
  ['POST', /^\/livekit\/jwt\/sfu\/get$/, (store, { body }) => {
    const token = body?.openid_token?.access_token;
    const userId = typeof token === 'string' ? store.openid?.get(token) : undefined;
    if (!userId) return { status: 401, body: { errcode: 'M_UNAUTHORIZED', error: 'The OpenID token is not valid.' } };
    if (typeof body.room !== 'string' || typeof body.device_id !== 'string' || !body.room || !body.device_id) {
      throw new MatrixError(400, 'M_BAD_JSON', 'room and device_id are required');
    }
    const claims = Buffer.from(JSON.stringify({ room: body.room, sub: `${userId}:${body.device_id}` })).toString('base64url');
    return { url: 'wss://livekit.invalid', jwt: `fake.${claims}.jwt` };
  }, { open: true }],
];
