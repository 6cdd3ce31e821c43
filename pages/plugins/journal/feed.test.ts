import { expect, it } from 'vitest';
import { badgeText, inkOf, postDate, readingMinutes } from './feed';

it.each([
  [1, '#ff3b30', '#ffffff'],
  [3, '#ffcc00', '#1a1a1a'],
  [4, '#34c759', '#1a1a1a'],
  [5, '#00c7be', '#1a1a1a'],
  [7, '#af52de', '#ffffff'],
  [8, '#ff3b30', '#ffffff'],
  [0, '#af52de', '#ffffff'],
  [undefined, '#ff3b30', '#ffffff'],
])('piece Nº %s has the ink %s with %s text', (number, ink, text) => {
  expect(inkOf({ number })).toEqual({ ink, text });
});

it('a piece without a number has the badge "Nº ·"', () => {
  expect(badgeText({})).toBe('Nº ·');
  expect(badgeText({ number: 12 })).toBe('Nº 12');
});

it.each([
  ['', 1],
  ['<p>one two</p>', 1],
  [`<p>${'word '.repeat(329)}</p>`, 1],
  [`<p>${'word '.repeat(331)}</p>`, 2],
  [`<p>${'word<br>'.repeat(660)}</p>`, 3],
])('reading time of a body (%#) is %i min', (body, minutes) => {
  expect(readingMinutes(body)).toBe(minutes);
});

it('dates read at noon UTC, in full', () => {
  expect(postDate('2026-06-01')).toBe('1 June 2026');
  expect(postDate('someday')).toBe('someday');
});
