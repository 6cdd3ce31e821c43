import { describe, expect, it, vi } from 'vitest';
import { fakeClock, fakeShell, loadPage, useDoor } from '../test/door';
import type { Note } from './store';

const door = useDoor();

const note: Note = {
  id: 'n1',
  body: 'Ask the co-op about the roof',
  intent: 'it leaks onto the press',
  tags: ['roof'],
  people: ['[[Ada]]', 'Grace'],
  type: 'note',
  ts: 1,
  synced: false,
};

async function notesPage(edition: 'tovrin' | 'vantle' = 'tovrin') {
  if (edition === 'tovrin') {
    window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
  }
  const page = await loadPage();
  return { page, ...(await import('./share')) };
}

describe('sharing a note', () => {
  it('signs the record as a check-in the service verifies, then withdraws it the same way', async () => {
    fakeShell();
    fakeClock();
    const { page, shareNote, withdrawNote } = await notesPage();
    await door.approvedCheckIns(page);

    const shared = await shareNote(note);
    expect(shared.status).toBe('shared');
    const [post] = (await door.log()).filter((r) => r.path === '/api/notes/share');
    const record = post.body.note as Record<string, unknown>;
    expect(record).toEqual({
      v: 1,
      collective: 'tovrin',
      salt: expect.stringMatching(/^[A-Za-z0-9_-]{16}$/),
      type: 'note',
      text: note.body,
      intent: note.intent,
      tags: ['roof'],
      people: ['Ada', 'Grace'],
    });
    const id = await page.canonicalHash(record, 22);
    expect(shared).toEqual({ status: 'shared', id });
    expect(post.body.grantId).toBe(page.liveGrantId());
    expect((await door.state()).sharedNotes.map((s: { id: string }) => s.id)).toEqual([id]);

    expect(await withdrawNote(id)).toEqual({ status: 'withdrawn', id });
    const { checkins, sharedNotes } = await door.state();
    expect(checkins.map((c: { session: string; verified: boolean }) => [c.session, c.verified])).toEqual([
      [`share:${id}`, true],
      [`share:${id}:withdraw`, true],
    ]);
    expect(sharedNotes).toEqual([]);
  });

  it('two shares of one note are two records with their own ids', async () => {
    fakeShell();
    fakeClock();
    const { page, shareNote } = await notesPage();
    await door.approvedCheckIns(page);
    const [a, b] = [await shareNote(note), await shareNote(note)];
    expect(a.status === 'shared' && b.status === 'shared' && a.id !== b.id).toBe(true);
  });

  it.each([
    { what: 'a refusal with a reason', answer: { status: 507, body: { error: 'The vault is full.' } }, error: 'The vault is full.' },
    { what: 'a refusal without one', answer: { status: 502, body: 'bad gateway' }, error: "Tovrin's server answered 502." },
    { what: 'an answer without ok', answer: { status: 200, body: { id: 'x' } }, error: "Tovrin's server answered 200." },
  ])('fails on $what', async ({ answer, error }) => {
    fakeShell();
    fakeClock();
    const { page, shareNote } = await notesPage();
    await door.approvedCheckIns(page);
    await door.script({ path: '/api/notes/share', ...answer });
    expect(await shareNote(note)).toEqual({ status: 'failed', error });
  });

  it('says plainly when the share service cannot be reached', async () => {
    fakeShell();
    fakeClock();
    const { page, shareNote } = await notesPage();
    await door.approvedCheckIns(page);
    const through = globalThis.fetch;
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) =>
      String(input).includes('/api/notes/') ? Promise.reject(new TypeError('Load failed')) : through(input, init),
    );
    expect(await shareNote(note)).toEqual({ status: 'failed', error: "Couldn't reach Tovrin's server. Check your connection and try again." });
  });

  it('asks for approval without a grant and posts nothing', async () => {
    fakeShell();
    const { shareNote, withdrawNote } = await notesPage();
    expect(await shareNote(note)).toEqual({ status: 'needs-approval' });
    expect(await withdrawNote('abc')).toEqual({ status: 'needs-approval' });
    expect((await door.log()).filter((r) => r.path.startsWith('/api/notes/'))).toEqual([]);
  });

  it('an edition without a share service keeps notes on the device', async () => {
    fakeShell();
    const { shareNote, withdrawNote } = await notesPage('vantle');
    expect(await shareNote(note)).toEqual({ status: 'failed', error: 'This app keeps notes on the device only.' });
    expect(await withdrawNote('abc')).toEqual({ status: 'failed', error: 'Nothing was shared from this app.' });
  });
});
