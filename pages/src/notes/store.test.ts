import { expect, it } from 'vitest';
import { NOTES_KEY, OLD_NOTES_KEY, readNotes, searchNotes, type Note } from './store';

it('turns the older list into notes while the newer list is absent, and prefers the newer one', () => {
  window.localStorage.setItem(OLD_NOTES_KEY, JSON.stringify([{ id: 'a', body: 'first', ts: 5 }, { nonsense: true }]));
  expect(readNotes()).toEqual([{ id: 'a', body: 'first', intent: '', tags: [], people: [], type: 'note', ts: 5, synced: false }]);

  window.localStorage.setItem(NOTES_KEY, '[]');
  expect(readNotes()).toEqual([]);
});

it.each([['{not json'], ['{"id":"a"}'], ['null']])('an unreadable list %s gives no notes', (text) => {
  window.localStorage.setItem(NOTES_KEY, text);
  expect(readNotes()).toEqual([]);
});

it('finds notes by body, intent, tag or person, in the list order, ignoring case', () => {
  const note = (id: string, fields: Partial<Note>): Note => ({ id, body: '', intent: '', tags: [], people: [], type: 'note', ts: 0, synced: false, ...fields });
  const notes = [
    note('1', { body: 'Roof repair' }),
    note('2', { intent: 'the roof leaks' }),
    note('3', { tags: ['roofing'] }),
    note('4', { people: ['Roofus'] }),
    note('5', { body: 'garden' }),
  ];
  expect(searchNotes(notes, 'ROOF').map((n) => n.id)).toEqual(['1', '2', '3', '4']);
});
