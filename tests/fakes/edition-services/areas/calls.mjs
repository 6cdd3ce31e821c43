// Call recordings: the partner's recordings service lists a member's
// recordings, makes one-time copy links and withdraws their voice and words.
// Every member starts with the same two recordings; tests script others.

const unauthorised = { status: 401, body: { error: 'That sign-in is no longer valid.' } };
const liveSession = (door, token) => {
  const s = typeof token === 'string' ? door.sessions.get(token) : undefined;
  return s && !s.revoked ? s : undefined;
};

const seed = () => [
  { call: 'call-1', name: 'Call with Grace', date: '2026-12-01', lines: 12, people: ['Grace'], withdrawn: false },
  { call: 'call-2', name: 'Garden project', date: '2026-12-08', lines: 1, people: ['Grace', 'Lin'], withdrawn: false },
];

// Keyed on the door's session table, which a reset replaces: a reset forgets every withdrawal.
const byDoor = new WeakMap();
function recordingsOf(door, userId) {
  let members = byDoor.get(door.sessions);
  if (!members) byDoor.set(door.sessions, (members = new Map()));
  if (!members.has(userId)) members.set(userId, seed());
  return members.get(userId);
}

let exports = 0;

export const signIn = {
  calls: ({ door, body }) => {
    const member = liveSession(door, body?.session);
    if (!member) return unauthorised;
    return { status: 200, body: { calls: recordingsOf(door, member.userId) } };
  },
  'calls-export': ({ door, body, host }) => {
    const member = liveSession(door, body?.session);
    if (!member) return unauthorised;
    const list = recordingsOf(door, member.userId);
    if (body.call !== undefined && !list.some((r) => r.call === body.call)) return { status: 404, body: { error: 'There is no such call.' } };
    const base = host === 'partner' ? 'http://127.0.0.1:47802' : 'http://127.0.0.1:47801';
    return { status: 200, body: { url: `${base}/calls/copy/${++exports}` } };
  },
  'calls-withdraw': ({ door, body }) => {
    const member = liveSession(door, body?.session);
    if (!member) return unauthorised;
    if (body.confirm !== true || typeof body.call !== 'string') return { status: 400, body: { error: 'Say which call, and confirm.' } };
    const entry = recordingsOf(door, member.userId).find((r) => r.call === body.call);
    if (!entry || entry.withdrawn) return { status: 200, body: { withdrawn: [] } };
    entry.withdrawn = true;
    entry.lines = 0;
    return { status: 200, body: { withdrawn: [entry.call] } };
  },
};
