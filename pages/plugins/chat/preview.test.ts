import { describe, expect, it } from 'vitest';
import { firstRoom, syncPreview } from './preview';

const member = (userId: string, displayname?: string) => ({ type: 'm.room.member', state_key: userId, sender: userId, content: { membership: 'join', ...(displayname ? { displayname } : {}) } });
const named = (name: string) => ({ type: 'm.room.name', state_key: '', sender: '@a:x', content: { name } });
const text = (id: string, sender: string, body: string, extra: Record<string, unknown> = {}) => ({ type: 'm.room.message', event_id: id, sender, origin_server_ts: 1000, content: { msgtype: 'm.text', body, ...extra } });
const joined = (state: object[], timeline: object[] = []) => ({ state: { events: state }, timeline: { events: timeline } });
const sync = (join: Record<string, object>, direct?: Record<string, string[]>) => ({
  rooms: { join },
  account_data: { events: direct ? [{ type: 'm.direct', content: direct }] : [] },
});

describe('the room a first sync opens', () => {
  it.each([
    ['the first by name', sync({ '!b': joined([named('Beta')]), '!a': joined([named('Alpha')]) }), null, '!a'],
    ['a room without a name by its id', sync({ '!b': joined([named('Zed')]), '!a': joined([]) }), null, '!a'],
    ['never a one-to-one conversation', sync({ '!a': joined([named('Alpha')]), '!b': joined([named('Beta')]) }, { '@bo:x': ['!a'] }), null, '!b'],
    ['the one asked for, when joined', sync({ '!a': joined([named('Alpha')]), '!b': joined([named('Beta')]) }), '!b', '!b'],
    ['the first by name when the one asked for is not joined', sync({ '!a': joined([named('Alpha')]) }), '!gone', '!a'],
    ['none without rooms', sync({}), null, null],
    ['none from an answer that is no sync', 'nonsense', null, null],
  ])('%s', (_what, answer, wanted, room) => {
    expect(firstRoom(answer, wanted)).toBe(room);
  });
});

describe('the first room\'s messages', () => {
  it('reads messages only, with member names from the state and the timeline, and who they mention', () => {
    const answer = sync({
      '!a': joined(
        [named('Alpha'), member('@bo:x', 'Bo'), member('@me:x', 'Me')],
        [
          text('$1', '@bo:x', 'hi @Me', { 'm.mentions': { user_ids: ['@me:x'] } }),
          { type: 'm.room.topic', event_id: '$2', sender: '@bo:x', state_key: '', content: { topic: 't' } },
          member('@cy:x', 'Cy'),
          text('$3', '@cy:x', 'and me'),
          { ...text('$4', '@me:x', 'mine'), unsigned: { transaction_id: 'txn9' } },
          text('$5', '@nobody:x', 'no name'),
        ],
      ),
    });
    const preview = syncPreview(answer, '@me:x', null)!;
    expect(preview.name).toBe('Alpha');
    expect(preview.messages.map((m) => [m.id, m.name, m.body, m.mine, m.forMe, m.txnId, m.pending])).toEqual([
      ['$1', 'Bo', 'hi @Me', false, true, undefined, false],
      ['$3', 'Cy', 'and me', false, false, undefined, false],
      ['$4', 'Me', 'mine', true, false, 'txn9', false],
      ['$5', '@nobody:x', 'no name', false, false, undefined, false],
    ]);
    expect(preview.messages[0].mentions).toEqual([{ userId: '@me:x', name: 'Me' }]);
  });
});
