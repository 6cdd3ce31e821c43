// Weekly sessions: the record on the collective's own origin, one session with
// its picture story, and the sign-in service's call ticket for the room.
import { json, ok } from './answers.mjs';

/** A small record: two complete calls, one scheduled far ahead. Tests script others. */
export const sampleRecord = {
  cadence: 'Mondays 15:00 UK',
  sessions: [
    { id: 'S11', date: '2026-01-05', status: 'complete', frame: 'How a collective keeps its books open.', topics: ['open-books', 'trust'], attendance_count: 9, duration_minutes: 82, transcript_url: '/t/S11' },
    { id: 'S12', date: '2026-01-12', status: 'complete', frame: 'Votes that count when half the room is away.', topics: ['quorum', 'proxy-votes'], speaker_count: 5, duration_minutes: 74 },
    { id: 'S13', date: '2099-01-05', status: 'scheduled' },
  ],
  open_questions: [{ text: 'Who keeps the keys when a steward leaves?', raised_by: 'Ada', session: 'S12' }],
  motifs: [{ id: 'm1', label: 'Open books', summary: 'Money in plain sight.', sessions: ['S11', 'S12'] }],
  concepts: { promoted: [{ slug: 'proxy-votes', summary: 'Votes passed to a friend.', appears_in: ['S12'], first_speaker: 'Grace' }], provisional_count: 4 },
  counts: { sessions: 2, attendees: 14, open_questions: 1 },
};

export const sampleSession = {
  date: '2026-01-12',
  duration_minutes: 74,
  frame: 'Votes that count when half the room is away.',
  topics: ['quorum', 'proxy-votes'],
  extract: {
    decisions: [{ what: 'Proxy votes are allowed for one month.', by: 'the room' }],
    quotes: [{ text: 'A vote you can hand on is a vote you keep.', speaker: 'Grace', timestamp: '00:14:02' }],
    concepts: [{ name: 'proxy-votes', summary: 'Votes passed to a friend.', first_speaker: 'Grace' }],
    questions: [{ text: 'Who keeps the keys when a steward leaves?', raised_by: 'Ada' }],
  },
  speaker_map: { s1: 'Grace', s2: 'Ada', s3: 'Guest 1', s4: 'Ada' },
  // Outside HTML: the page must show the heading and drop the script and the handler.
  deck: { html: '<h2>Picture story</h2><img src="x" onerror="window.__deckRan=1"><script>window.__deckRan=1</script><p>Slide one</p>' },
};

/** The room every ticket names; the stand-in page answers on the maker's port. */
export const standInRoom = 'sarnic-stand-in';

export const routes = [
  { host: 'both', route: 'GET /api/sarnIC', answer: json(sampleRecord) },
  { host: 'both', route: 'GET /api/sarnIC/*', answer: json(sampleSession) },
  { host: 'both', route: 'POST /api/sarnIC/*', answer: ok },
];

/** The call ticket: a live session gets a token for the stand-in room. */
export const signIn = {
  call: ({ door, body }) => {
    const session = typeof body?.session === 'string' ? door.sessions.get(body.session) : undefined;
    if (!session || session.revoked) return { status: 401, body: { error: 'That sign-in is no longer valid.' } };
    return { status: 200, body: { jitsi: { domain: '127.0.0.1:47801', room: standInRoom, token: `jwt-${session.userId}` } } };
  },
};
