// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { detectNoteType } from './noteType';

const eighty = 'x'.repeat(40) + ' ' + 'y'.repeat(39);

describe('detectNoteType', () => {
  it.each([
    ['an address and two words', 'https://example.test/piece worth reading', undefined, 'link'],
    ['an address alone', 'http://example.test', undefined, 'link'],
    ['an address with 80 characters of text', `https://example.test/piece ${eighty}`, undefined, 'note'],
    ['a given address for short text', 'for later', 'https://example.test', 'link'],
    ['a quote with a spaced dash and a name', '"Stay with the trouble." - Donna', undefined, 'quote'],
    ['a quote after ">" with an em dash', '> “Small is possible.” — Ada', undefined, 'quote'],
    ['a quote on a later line', `What she said:\n'We build it together' –_maker`, undefined, 'quote'],
    ['a quote mark inside a line', 'She said "yes" - then left', undefined, 'note'],
    ['a quote without a name after the dash', '"Words" - ', undefined, 'note'],
    ['plain text', 'Ask the co-op about the roof', undefined, 'note'],
    ['the scheme without an address', 'https:// is how it starts', undefined, 'note'],
  ])('%s', (_, text, url, type) => {
    expect(detectNoteType(text, url)).toBe(type);
  });
});
