// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { cleanAnswer, takeActions } from './answers';
import { claudeFailureText } from './failures';
import { KEY_PREFIXES, looksLikeKey } from './keys';

const SIGNED_OUT =
  'Claude Code on this computer is not signed in. Open Terminal, run claude, and sign in with your Claude account, then ask again.';
const LIMIT = "Your Claude plan has reached its limit for now. Switch back to the group's own model, or try later.";

describe('the key guard', () => {
  const samples: Record<string, string> = {
    'sk-': 'sk-proj4abcXYZ',
    'pk-': 'pk-abc123',
    'rk-': 'rk-abc_123',
    'ghp_': 'ghp_a1b2c3d4',
    'gho_': 'gho_a1b2c3d4',
    'github_pat_': 'github_pat_11AB_cd',
    'xox[baprs]-': 'xoxb-1234-5678',
    AKIA: 'AKIAIOSFODNN7',
    AIza: 'AIzaSyA-bc_12',
    'whsec_': 'whsec_abcdef',
    'sk_live_': 'sk_live_51Habc',
    'sk_test_': 'sk_test_51Habc',
  };

  it('knows twelve prefixes, and refuses each of them in a sentence', () => {
    expect(KEY_PREFIXES).toHaveLength(12);
    for (const prefix of KEY_PREFIXES) expect(looksLikeKey(`my key is ${samples[prefix]}, is that right?`), prefix).toBe(true);
    for (const letter of 'baprs') expect(looksLikeKey(`token xox${letter}-123456`)).toBe(true);
  });

  it.each([
    ['a 40-character base64 run', 'here: dGhpcyBpcyBhIHNlY3JldCB0b2tlbiBmb3IgdGVz== thanks', true],
    ['a 32-character run', 'use abcdefghijklmnopqrstuvwxyz012345 please', true],
    ['a 31-character run', 'use abcdefghijklmnopqrstuvwxyz01234 please', false],
    ['a run followed by three "="', 'abcdefghijklmnopqrstuvwxyz0123456789=== x', true],
    ['a UUID', 'is 123e4567-e89b-12d3-a456-426614174000 my conversation?', false],
    ['a prefix with too little after it', 'what does sk-12 mean', false],
    ['a prefix inside a word', 'task-abcdefgh and desk-1234567', false],
    ['plain words', 'How do I add an API key, and what are keys for?', false],
  ])('%s', (_, text, expected) => {
    expect(looksLikeKey(text)).toBe(expected);
  });
});

describe('answers', () => {
  const known = (id: string) => ['meet', 'chat', 'settings'].includes(id);

  it.each([
    {
      what: 'a marker after the last sentence, with its full stop',
      text: 'Join the call in Sessions. ACTION: open: meet.',
      a: 'Join the call in Sessions.',
      actions: ['meet'],
    },
    {
      what: 'starred markers in any case, one module twice',
      text: 'Try **Chat**, ACTION: *open: Chat, then Sessions **action : open : MEET**.',
      a: 'Try Chat, then Sessions',
      actions: ['chat', 'meet'],
    },
    {
      what: 'a third marker and an unknown module',
      text: 'A ACTION: open: wallet. B ACTION: open: meet, C ACTION: open: chat. D ACTION: open: settings.',
      a: 'A B C D',
      actions: ['meet', 'chat'],
    },
  ])('takes $what', ({ text, a, actions }) => {
    expect(takeActions(text, known)).toEqual({ a, actions });
  });

  it.each([
    ['a half-written marker at the end of the live text', 'It is on Thursdays.\n\n** ACTION: op', 'It is on Thursdays.'],
    ['marker lines', 'First.\n* ACTION : open: chat\nSecond.', 'First.\nSecond.'],
    ['bold marks and spaced dashes', '**Sessions** run weekly — on Thursdays – at noon', 'Sessions run weekly, on Thursdays, at noon'],
    ['unspaced dashes', 'pre—war 9–5', 'pre—war 9–5'],
    ['a last line that only ends in the letters of a marker', 'Fees are low.\nSee the transaction: it is final.', 'Fees are low.\nSee the transaction: it is final.'],
    ['a last line with "Interaction:"', 'Calls help.\nInteraction: weekly', 'Calls help.\nInteraction: weekly'],
  ])('cleans %s', (_, text, expected) => {
    expect(cleanAnswer(text)).toBe(expected);
  });
});

describe('Claude failures', () => {
  it.each([
    ['Not logged in · Please run /login', SIGNED_OUT],
    ['Invalid API key · Please log in again', SIGNED_OUT],
    ['OAuth token has expired', SIGNED_OUT],
    ['API Error: 429 rate limit reached', LIMIT],
    ['You have hit your usage limit', LIMIT],
    ['Claude AI usage limit reached|1760000000', LIMIT],
    ['Quota exceeded', LIMIT],
    ['Rate-limited, slow down', LIMIT],
    ['{"type":"error","error":{"type":"rate_limit_error"}}', LIMIT],
    ['insufficient_quota', LIMIT],
    ['API Error: 429', LIMIT],
    ['Claude Code is not installed on this computer.', 'Claude Code is not installed on this computer.'],
    // Words that only hold "rate", "usage" or "log in".
    ['Could not generate a separate, accurate answer', 'Claude could not answer: Could not generate a separate, accurate answer'],
    ['Usage: claude [options] [command] [prompt]', 'Claude could not answer: Usage: claude [options] [command] [prompt]'],
    ['could not read the catalog in /tmp', 'Claude could not answer: could not read the catalog in /tmp'],
    ['   ', 'Claude could not answer just now. Try again.'],
  ])('%j', (text, sentence) => {
    expect(claudeFailureText(text)).toBe(sentence);
  });

  it('keeps the last 240 characters of a long failure', () => {
    const text = `${'x'.repeat(300)}the end`;
    expect(claudeFailureText(text)).toBe(`Claude could not answer: ${text.slice(-240)}`);
  });
});
