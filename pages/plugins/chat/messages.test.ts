// The open room's messages are read again on every change of the room; an
// event whose reading still stands is not read again, and any change to what
// a row shows (send state, an edit, a redaction, a name) is read afresh.
import { describe, expect, it } from 'vitest';
import { MatrixEvent, type MatrixClient, type Room } from 'matrix-js-sdk';
import { roomMessages } from './messages';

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
    ['the message is redacted', (e) => e.makeRedacted(new MatrixEvent({ event_id: '$x', type: 'm.room.redaction', sender: ANN, redacts: '$1' }), { getMember: () => null } as unknown as Room), { body: '', mentions: [] }],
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
