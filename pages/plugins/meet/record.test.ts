import { describe, expect, it } from 'vitest';
import { checkRecord, checkSession, nextSession } from './record';

describe('reading the sessions record', () => {
  it('leaves out what lacks the fields it is used by, and never takes a wrong type', () => {
    const record = checkRecord({
      cadence: 7,
      sessions: [
        { id: 'S12', status: 'scheduled' },
        { id: 'S13', date: 'soon', status: 'scheduled' },
        { id: 'S14', date: '2026-02-02', status: 'scheduled', topics: ['votes', 3], attendance_count: '9' },
        'S15',
      ],
      open_questions: [{ raised_by: 'Ada' }, { text: 'Who?' }],
      motifs: [{ id: 'm' }],
      concepts: { promoted: [{ summary: 'no slug' }], provisional_count: 'four' },
      counts: null,
    });
    expect(record).toEqual({
      sessions: [{ id: 'S14', date: '2026-02-02', status: 'scheduled', topics: ['votes'] }],
      open_questions: [{ text: 'Who?' }],
      motifs: [],
      concepts: { promoted: [] },
    });
    // The next call is one whose date is known, never one that would read "scheduling…".
    expect(nextSession(record)?.id).toBe('S14');
  });

  it.each([[null], ['text'], [[]], [{}], [{ sessions: 'none' }]])('takes %j as no record', (value) => {
    expect(checkRecord(value)).toBeNull();
  });

  it('reads a session with odd parts as what it can show', () => {
    expect(
      checkSession({
        date: 20260105,
        extract: { decisions: [{ by: 'Ada' }, { what: 'Keep it' }], quotes: 'none', questions: [{ text: 'Why?', raised_by: 5 }] },
        speaker_map: { a: 'Grace', b: 7 },
        deck: { html: '' },
      }),
    ).toEqual({ topics: [], extract: { decisions: [{ what: 'Keep it' }], quotes: [], concepts: [], questions: [{ text: 'Why?' }] }, speaker_map: { a: 'Grace' } });
    expect(checkSession('<html>')).toBeNull();
  });
});
