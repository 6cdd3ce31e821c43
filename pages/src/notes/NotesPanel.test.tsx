import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyIdentity } from '../identity/identity';
import type { Note } from './store';

afterEach(() => vi.restoreAllMocks());

async function openPanel(edition: 'vantle' | 'tovrin' = 'vantle') {
  if (edition === 'tovrin') {
    window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
  }
  vi.resetModules();
  const { NotesPanel } = await import('./NotesPanel');
  render(<NotesPanel identity={emptyIdentity} instance={{ slug: edition, name: edition }} open={() => {}} installed={[]} />);
  return screen;
}

const stored = (): Note[] => JSON.parse(window.localStorage.getItem('vantle.notes.v2') ?? '[]');
const box = () => screen.getByRole('textbox', { name: 'Note' }) as HTMLTextAreaElement;

describe('the notes panel', () => {
  it('captures a note with why it matters, tags and people, and finds it again', async () => {
    await openPanel();
    expect(screen.getByText('No notes yet.')).toBeTruthy();
    fireEvent.change(box(), { target: { value: '  Fix the roof before winter  ' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'Why it matters (optional)' }), { target: { value: ' the press gets wet ' } });
    const tags = within(screen.getByRole('group', { name: 'Tags' })).getByRole('textbox');
    fireEvent.change(tags, { target: { value: 'Shared Space,' } });
    fireEvent.keyDown(tags, { key: ',' });
    fireEvent.change(tags, { target: { value: 'shared space' } });
    fireEvent.keyDown(tags, { key: 'Enter' });
    fireEvent.change(tags, { target: { value: 'Urgent' } });
    fireEvent.blur(tags);
    fireEvent.keyDown(tags, { key: 'Backspace' });
    const people = within(screen.getByRole('group', { name: 'People' })).getByRole('textbox');
    fireEvent.change(people, { target: { value: 'Ada' } });
    fireEvent.keyDown(people, { key: 'Enter' });
    fireEvent.keyDown(box(), { key: 'Enter', ctrlKey: true });

    const [note] = stored();
    expect(note).toMatchObject({ body: 'Fix the roof before winter', intent: 'the press gets wet', tags: ['shared-space'], people: ['Ada'], type: 'note', synced: false });
    expect(note.shared).toBeUndefined();
    expect(box().value).toBe('');
    expect(document.activeElement).toBe(box());
    expect(screen.getByText('recent')).toBeTruthy();

    const search = screen.getByRole('searchbox', { name: 'Search your notes' });
    fireEvent.change(search, { target: { value: 'SHARED-sp' } });
    expect(screen.getByText('1 result')).toBeTruthy();
    fireEvent.change(search, { target: { value: 'garden' } });
    expect(screen.getByText('Nothing matches “garden”.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(screen.getByText('Fix the roof before winter')).toBeTruthy();
  });

  it('says "Link" for a text holding an address even when it is a note', async () => {
    await openPanel();
    fireEvent.change(box(), { target: { value: `https://example.test ${'long text '.repeat(10)}` } });
    const footer = screen.getByTitle('Detected type: note');
    expect(footer.textContent).toBe('Link · Saved on this device');
  });

  it('keeps the text and the note in memory when this computer will not store them', async () => {
    await openPanel();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    fireEvent.change(box(), { target: { value: 'Do not lose me' } });
    fireEvent.click(screen.getByRole('button', { name: 'Capture' }));
    expect(screen.getByRole('alert').textContent).toBe("Couldn't save your notes on this computer.");
    expect(box().value).toBe('Do not lose me');
    expect(document.querySelector('.notes-item-body')?.textContent).toBe('Do not lose me');

    vi.mocked(Storage.prototype.setItem).mockRestore();
    fireEvent.change(box(), { target: { value: 'Second thought' } });
    fireEvent.click(screen.getByRole('button', { name: 'Capture' }));
    expect(stored().map((n) => n.body)).toEqual(['Second thought', 'Do not lose me']);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps a shared note whose withdrawal did not go through, and says why', async () => {
    const shared: Note = { id: 'n1', body: 'Shared idea', intent: '', tags: [], people: [], type: 'note', ts: 1, synced: false, shared: { id: 'abc', at: 2 } };
    window.localStorage.setItem('vantle.notes.v2', JSON.stringify([shared]));
    await openPanel('tovrin');
    expect(screen.getByText('Shared with Tovrin')).toBeTruthy();
    const remove = screen.getByRole('button', { name: 'Delete note' });
    expect(remove.title).toBe('Delete, from the vault too');
    fireEvent.click(remove);
    expect(await screen.findByText('Sign in first. Sharing is signed with your passkey.')).toBeTruthy();
    expect(stored()).toEqual([shared]);
  });

  it('deletes a note that was never shared at once', async () => {
    window.localStorage.setItem('vantle.notes.v1', JSON.stringify([{ id: 'old', body: 'From before', ts: 1 }]));
    await openPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Delete note' }));
    expect(stored()).toEqual([]);
    expect(screen.getByText('No notes yet.')).toBeTruthy();
  });
});
