// The open room's messages are read again on every change of the room; an
// event whose reading still stands is not read again, and any change to what
// a row shows (send state, an edit, a name) is read afresh. What other Matrix
// apps send reads as they mean it: an edit in place of the text it edits, a
// reply without its quote, a deleted message not at all.
import { describe, expect, it } from 'vitest';
import { MatrixEvent, type MatrixClient, type Room } from 'matrix-js-sdk';
import { roomMessages, type ChatMessage } from './messages';
import { syncPreview } from './preview';

const ME = '@me:hs';
const ANN = '@ann:hs';

function roomWith(events: MatrixEvent[], names: Record<string, string>) {
  const room = {
    roomId: '!r:hs',
    getLiveTimeline: () => ({ getEvents: () => events }),
    getMember: (userId: string) => (names[userId] ? { rawDisplayName: names[userId] } : null),
  } as unknown as Room;
  const client = { getRoom: () => room, getUserId: () => ME } as unknown as MatrixClient;
  return () => roomMessages(client, room.roomId);
}

const message = (id: string, sender: string, body: string, extra: Record<string, unknown> = {}) =>
  new MatrixEvent({ event_id: id, room_id: '!r:hs', sender, type: 'm.room.message', origin_server_ts: 1, content: { msgtype: 'm.text', body, ...extra } });

describe('reading the open room again', () => {
  it('keeps each message that reads the same, and reads a new one', () => {
    const events = [message('$1', ANN, 'hello'), message('$2', ME, 'hi')];
    const read = roomWith(events, { [ANN]: 'Ann' });
    const first = read();
    events.push(message('$3', ANN, 'again'));
    const second = read();
    expect(second.slice(0, 2)).toEqual(first);
    second.slice(0, 2).forEach((m, i) => expect(m).toBe(first[i]));
    expect(second[2]).toMatchObject({ body: 'again', name: 'Ann', mine: false });
  });

  // What changes, how, and what the message reads after; a local echo starts as one still sending.
  const changes: [string, (e: MatrixEvent, names: Record<string, string>) => void, Record<string, unknown>][] = [
    ['the sender is renamed', (_e, names) => (names[ANN] = 'Annie'), { name: 'Annie' }],
    ['a mentioned member is renamed', (_e, names) => (names[ME] = 'Me again'), { mentions: [{ userId: ME, name: 'Me again' }] }],
    ['the message is edited', (e) => e.makeReplaced(message('$edit', ANN, '* fixed', { 'm.new_content': { msgtype: 'm.text', body: 'fixed', 'm.mentions': { user_ids: [ME] } } })), { body: 'fixed' }],
    ['its remote echo replaces a local echo', (e) => {
      e.setStatus(null);
      e.handleRemoteEcho({ ...e.event, event_id: '$sent', content: { ...e.getContent() } });
    }, { id: '$sent', pending: false }],
  ];

  it.each(changes)('reads a message afresh when %s', (_what, change, expected) => {
    const names: Record<string, string> = { [ANN]: 'Ann', [ME]: 'Me' };
    const event = message('$1', ANN, 'hello @Me', { 'm.mentions': { user_ids: [ME] } });
    if (_what.includes('local echo')) event.setStatus('sending' as never);
    const read = roomWith([event], names);
    const before = read()[0];
    change(event, names);
    const after = read()[0];
    expect(after).not.toBe(before);
    expect(after).toMatchObject(expected);
    // Read once more, nothing changed: the new reading stands.
    expect(read()[0]).toBe(after);
  });
});

type Raw = Record<string, unknown>;
const BOB = '@bob:hs';
const text = (id: string, sender: string, body: string, extra: Raw = {}): Raw => ({ event_id: id, sender, type: 'm.room.message', origin_server_ts: 1, content: { msgtype: 'm.text', body, ...extra } });
const edit = (id: string, sender: string, of: string, body: string, extra: Raw = {}) =>
  text(id, sender, `* ${body}`, { 'm.new_content': { msgtype: 'm.text', body, ...extra }, 'm.relates_to': { rel_type: 'm.replace', event_id: of } });
const reply = (id: string, sender: string, to: string, quoted: string, body: string, extra: Raw = {}) =>
  text(id, sender, `> <${quoted}> Ada, are you coming?\n> On Monday?\n\n${body}`, { 'm.relates_to': { 'm.in_reply_to': { event_id: to } }, ...extra });
const deleted = (id: string, sender: string): Raw => ({ event_id: id, sender, type: 'm.room.message', origin_server_ts: 1, content: {}, unsigned: { redacted_because: { type: 'm.room.redaction', sender, redacts: id } } });

// A timeline as the homeserver sends it, and what each message shown reads.
const timelines: [string, Raw[], Partial<ChatMessage>[]][] = [
  ['an edit shows in place, once, marked', [text('$1', ANN, 'Monday at 14:00'), edit('$2', ANN, '$1', 'Monday at 15:00')], [{ id: '$1', body: 'Monday at 15:00', edited: true }]],
  ['the latest of two edits shows', [text('$1', ANN, 'one'), edit('$2', ANN, '$1', 'two'), edit('$3', ANN, '$1', 'three')], [{ body: 'three', edited: true }]],
  ['an edit by someone else changes nothing', [text('$1', ANN, 'mine'), edit('$2', BOB, '$1', 'not yours')], [{ body: 'mine', edited: false }]],
  ['an edit of a message not at hand is not shown', [edit('$2', ANN, '$gone', 'fixed')], []],
  [
    'an edit that mentions someone mentions them',
    [text('$1', ANN, 'hello'), edit('$2', ANN, '$1', 'hello @Me', { 'm.mentions': { user_ids: [ME] } })],
    [{ body: 'hello @Me', mentions: [{ userId: ME, name: 'Me' }], forMe: true }],
  ],
  [
    'a reply shows without its quote and names whom it answers',
    [text('$1', BOB, 'Ada, are you coming?'), reply('$2', ANN, '$1', BOB, 'Yes, at 15:00.')],
    [{ body: 'Ada, are you coming?', answers: null }, { body: 'Yes, at 15:00.', answers: { userId: BOB, name: 'Bob' } }],
  ],
  ['a reply to a message not at hand names whom its quote names', [reply('$2', ANN, '$old', BOB, 'Yes.')], [{ body: 'Yes.', answers: { userId: BOB, name: 'Bob' } }]],
  [
    'the quoted message\'s mention in a reply\'s HTML is no mention',
    [
      reply('$2', ANN, '$old', BOB, 'Yes.', {
        format: 'org.matrix.custom.html',
        formatted_body: '<mx-reply><blockquote><a href="https://matrix.to/#/$old">In reply to</a> <a href="https://matrix.to/#/@me:hs">Me</a></blockquote></mx-reply>Yes.',
      }),
    ],
    [{ body: 'Yes.', mentions: [], forMe: false }],
  ],
  ['a text that only looks like a quote keeps it', [text('$1', ANN, '> not a reply\n\nmine')], [{ body: '> not a reply\n\nmine', answers: null }]],
  ['a deleted message leaves no row', [text('$1', ANN, 'kept'), deleted('$2', ANN)], [{ id: '$1' }]],
];

/** The timeline as the Matrix library holds it: an edit by anyone is handed to its message, to see that only the sender's counts. */
function libraryTimeline(raw: Raw[]): MatrixEvent[] {
  const events = raw.map((e) => new MatrixEvent({ room_id: '!r:hs', ...e }));
  for (const e of events) {
    const target = events.find((t) => t.getId() === e.getRelation()?.event_id && e.getRelation()?.rel_type === 'm.replace');
    target?.makeReplaced(e);
  }
  return events;
}

describe('what other Matrix apps send', () => {
  const names: Record<string, string> = { [ANN]: 'Ann', [BOB]: 'Bob', [ME]: 'Me' };
  it.each(timelines)('%s, in the open room', (_what, raw, expected) => {
    const shown = roomWith(libraryTimeline(raw), names)();
    expect(shown).toHaveLength(expected.length);
    shown.forEach((m, i) => expect(m).toMatchObject(expected[i]));
  });

  it.each(timelines)('%s, read ahead from the first sync', (_what, raw, expected) => {
    const member = (userId: string) => ({ type: 'm.room.member', state_key: userId, sender: userId, content: { membership: 'join', displayname: names[userId] } });
    const answer = { rooms: { join: { '!r:hs': { state: { events: [ANN, BOB, ME].map(member) }, timeline: { events: raw } } } } };
    const shown = syncPreview(answer, ME, '!r:hs')!.messages;
    expect(shown).toHaveLength(expected.length);
    shown.forEach((m, i) => expect(m).toMatchObject(expected[i]));
  });

  it('a message edited, then its edit deleted, reads as first written', () => {
    const events = libraryTimeline([text('$1', ANN, 'first'), edit('$2', ANN, '$1', 'second')]);
    const read = roomWith(events, names);
    expect(read()[0]).toMatchObject({ body: 'second', edited: true });
    events[1].makeRedacted(new MatrixEvent({ event_id: '$x', type: 'm.room.redaction', sender: ANN, redacts: '$2' }), { getMember: () => null } as unknown as Room);
    expect(read()).toEqual([expect.objectContaining({ body: 'first', edited: false })]);
  });

  it('a message deleted while shown goes', () => {
    const events = [message('$1', ANN, 'hello'), message('$2', ANN, 'there')];
    const read = roomWith(events, names);
    expect(read()).toHaveLength(2);
    events[0].makeRedacted(new MatrixEvent({ event_id: '$x', type: 'm.room.redaction', sender: ANN, redacts: '$1' }), { getMember: () => null } as unknown as Room);
    expect(read().map((m) => m.body)).toEqual(['there']);
  });

  it('a reply read before the message it answers is at hand names its sender once it is', () => {
    const events = libraryTimeline([reply('$2', ANN, '$1', BOB, 'Yes.')]);
    (events[0].getContent() as Raw).body = 'Yes.';
    const read = roomWith(events, names);
    expect(read()[0].answers).toBeNull();
    events.unshift(...libraryTimeline([text('$1', BOB, 'Coming?')]));
    expect(read()[1].answers).toEqual({ userId: BOB, name: 'Bob' });
  });
});
