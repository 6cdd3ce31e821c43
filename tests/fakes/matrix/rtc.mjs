// What another MatrixRTC client writes when it joins a room's call: its
// membership state event (type, state key and content), for tests that play
// the other member.
export const CALL_MEMBER = 'org.matrix.msc3401.call.member';

export function callMembership(userId, deviceId, roomId, serviceUrl) {
  return {
    type: CALL_MEMBER,
    stateKey: `_${userId}_${deviceId}`,
    content: {
      application: 'm.call',
      call_id: '',
      scope: 'm.room',
      device_id: deviceId,
      expires: 3_600_000,
      focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
      foci_preferred: [{ type: 'livekit', livekit_service_url: serviceUrl, livekit_alias: roomId }],
    },
  };
}
