// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { CONTENT_LIMIT_BYTES, findMentions, fitsInEvent, highlightMentions, mentionCandidates, mentionedIds, mentionQuery, messageContent, pickMention, suggest } from './mentions';

const ann = { userId: '@ann:hs', name: 'Ann' };
const anna = { userId: '@anna:hs', name: 'Anna' };
const bo = { userId: '@bo:hs', name: 'Bo' };

describe('mentions', () => {
  it.each([
    ['only the longer name', 'hi @Anna', [anna]],
    ['both when both are named', '@Ann and @Anna', [anna, ann]],
    ['the shorter name alone', '@Ann!', [ann]],
    ['nobody without the "@"', 'Anna and Ann', []],
  ])('finds %s', (_, text, expected) => {
    expect(findMentions(text, [ann, anna, bo])).toEqual(expected);
  });

  it('leaves out the user, the recorder bot and the bridge accounts as people to mention', () => {
    const members = [
      { userId: '@me:hs', name: 'Me' },
      { userId: '@recorder:hs', name: 'Recorder' },
      { userId: '@tovrin_appservice:hs', name: 'Bridge' },
      { userId: '@zed:hs', name: '@zed:hs' },
      anna,
    ];
    expect(mentionCandidates(members, '@me:hs', '@recorder:hs')).toEqual([anna, { userId: '@zed:hs', name: 'zed' }]);
  });

  it('writes HTML only around the names, with everything else escaped', () => {
    const odd = { userId: '@o"dd:hs', name: 'O<d>' };
    expect(messageContent('@O<d> & "@Ann"\nok', [odd, ann]).formatted_body).toBe(
      '<a href="https://matrix.to/#/@o&quot;dd:hs">O&lt;d&gt;</a> &amp; &quot;<a href="https://matrix.to/#/@ann:hs">Ann</a>&quot;<br>ok',
    );
    expect(messageContent('plain', [])).toEqual({ msgtype: 'm.text', body: 'plain', 'm.mentions': { user_ids: [] } });
  });

  it.each([
    ['a stray index', 'see \u00000\u0000 @Bo', [bo], 'see \u00000\u0000 <a href="https://matrix.to/#/@bo:hs">Bo</a>'],
    ['an index past the end', '\u00007\u0000 @Ann', [ann], '\u00007\u0000 <a href="https://matrix.to/#/@ann:hs">Ann</a>'],
    ['another person\'s index', '@Anna \u00001\u0000', [ann, anna], '<a href="https://matrix.to/#/@anna:hs">Anna</a> \u00001\u0000'],
  ])('keeps NUL-digit-NUL typed by the member as text (%s)', (_, text, mentioned, html) => {
    expect(messageContent(text, mentioned).formatted_body).toBe(html);
  });

  it('reads mentions from m.mentions and from permalinks, and highlights names with or without "@"', () => {
    const content = {
      'm.mentions': { user_ids: ['@ann:hs'] },
      formatted_body: '<a href="https://matrix.to/#/%40bo%3Ahs">Bo</a> <a href="https://matrix.to/#/@ann:hs">Ann</a> <a href="https://matrix.to/#/%E0%A4%A">x</a>',
    };
    expect(mentionedIds(content)).toEqual(['@ann:hs', '@bo:hs']);
    expect(highlightMentions('Anna, @Ann and Bo', ['Ann', 'Anna'])).toEqual([
      { text: 'Anna', mention: true },
      { text: ', ', mention: false },
      { text: '@Ann', mention: true },
      { text: ' and Bo', mention: false },
    ]);
  });

  it.each([
    ['@an', 'an'],
    ['hello @', ''],
    ['mail me@an', null],
    ['@a@b', null],
    ['@an x', null],
    [`@${'x'.repeat(31)}`, null],
  ])('reads the query before the caret in %j', (text, query) => {
    expect(mentionQuery(text)).toBe(query);
  });

  it('suggests by name or id start and picks into the text, absorbing one blank', () => {
    expect(suggest([ann, anna, bo], 'nn')).toEqual([ann, anna]);
    expect(suggest([ann, anna, bo], 'bo')).toEqual([bo]);
    expect(pickMention('hi @an there', 6, 'Anna')).toEqual({ text: 'hi @Anna there', caret: 9 });
  });

  it.each([
    // text, caret, the name picked, the text after
    ['hi @İs', 6, 'İsmail', 'hi @İsmail '],
    ['hi @İİ x', 6, 'İİke', 'hi @İİke x'],
    ['@', 1, 'Bo', '@Bo '],
    ['a@b @Bo', 7, 'Bob', 'a@b @Bob '],
  ])('picks into %j at %i without cutting a character more than typed', (text, caret, name, after) => {
    const query = mentionQuery(text.slice(0, caret));
    expect(query).not.toBeNull();
    expect(pickMention(text, caret, name).text).toBe(after);
  });

  // The fixed part of a plain message's content: {"msgtype":"m.text","body":"","m.mentions":{"user_ids":[]}}.
  const frame = JSON.stringify(messageContent('', [])).length;
  it.each([
    ['a body that just fits', 'a'.repeat(CONTENT_LIMIT_BYTES - frame), [], true],
    ['one byte more', 'a'.repeat(CONTENT_LIMIT_BYTES - frame + 1), [], false],
    ['a pasted megabyte', 'x'.repeat(1 << 20), [], false],
    ['fewer characters than the limit, more bytes in UTF-8', '€'.repeat(CONTENT_LIMIT_BYTES / 2), [], false],
    ['fewer characters than the limit, more once quotes are escaped', '"'.repeat(CONTENT_LIMIT_BYTES / 2 + 10), [], false],
    ['a body that fits but whose mention links do not', '@Ann '.repeat(CONTENT_LIMIT_BYTES / 7), [ann], false],
  ])('measures %s against the event limit', (_, text, mentioned, fits) => {
    expect(fitsInEvent(messageContent(text, mentioned))).toBe(fits);
  });
});
