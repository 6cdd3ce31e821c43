// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readDate, showDate } from './dates';
import { isPlainSentence, plainOr } from './plainWords';

const JULY = Date.UTC(2026, 6, 1, 12);
const DAY: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' };

describe('reading a date from outside', () => {
  it.each([
    ['milliseconds', JULY, 'ms', '1 July 2026'],
    ['Unix seconds', JULY / 1000, 's', '1 July 2026'],
    ['seconds as text', String(JULY / 1000), 's', '1 July 2026'],
    ['ISO text', '2026-07-01T12:00:00Z', 's', '1 July 2026'],
    ['a Date', new Date(JULY), 'ms', '1 July 2026'],
    ['missing', undefined, 's', 'unknown'],
    ['null', null, 's', 'unknown'],
    ['empty text', '  ', 'ms', 'unknown'],
    ['words', 'next Tuesday', 'ms', 'unknown'],
    ['NaN', Number.NaN, 'ms', 'unknown'],
    ['Infinity', Number.POSITIVE_INFINITY, 'ms', 'unknown'],
    ['beyond the calendar', 9e15, 'ms', 'unknown'],
    ['seconds beyond the calendar', 9e12, 's', 'unknown'],
    ['an invalid Date', new Date(Number.NaN), 'ms', 'unknown'],
    ['an object', { at: JULY }, 'ms', 'unknown'],
  ] as const)('%s', (_case, value, unit, shown) => {
    expect(showDate(value, DAY, { unit })).toBe(shown);
    expect(readDate(value, unit) === null).toBe(shown === 'unknown');
  });

  it('says what the caller asks for when the date is unreadable', () => {
    expect(showDate('x', DAY, { unknown: 'not known yet' })).toBe('not known yet');
  });
});

describe('words that never lead', () => {
  it.each([
    ["couldn't reach 127.0.0.1:47801 for private messages: OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number", false],
    ['Failed to build genesis chain information: Error when initializing the virtual machine: FailedToParse', false],
    ['http://127.0.0.1:47801 didn\'t answer (Load failed)', false],
    ['internal', false],
    ['Failed to fetch', false],
    ['TypeError: x is undefined', false],
    ['Balance is NaN PAS', false],
    ['[object Object]', false],
    ['Dispatch failed: RuntimeCall', false],
    ['connect failed', false],
    ['timeout: /user', false],
    ["Tovrin's server didn't answer (JSON Parse error: Unterminated string)", false],
    ['The request failed (Fetch is aborted)', false],
    ['Unexpected token < in JSON at position 0', false],
    ['Use the app and/or the browser.', true],
    ['', false],
    ['The code expired. Try again.', true],
    ['No Tamsel matches your name yet.', true],
  ])('%s', (text, plain) => {
    expect(isPlainSentence(text)).toBe(plain);
    expect(plainOr(text, 'fallback')).toBe(plain ? text : 'fallback');
  });
});
