// The side list of a large account: a bounded number of rows in the document
// with a thousand rooms and two thousand people, while the keyboard and the
// search still reach every one of them.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { chat } from './controller';
import type { ChatPerson, ChatRoom } from './model';
import { SideList } from './SideList';

const ROOMS = 1000;
const PEOPLE = 2000;
const pad = (n: number) => String(n).padStart(4, '0');
const rooms: ChatRoom[] = Array.from({ length: ROOMS }, (_, i) => ({ id: `!r${i}:hs`, name: `Room ${pad(i)}`, unread: 0, mentions: 0, level: 'all', invited: false }));
const people: ChatPerson[] = Array.from({ length: PEOPLE }, (_, i) => ({ userId: `@m${i}:hs`, name: `Member ${pad(i)}`, roomId: null, unread: 0, invited: false }));

const drawn = () => document.querySelectorAll('.chat-side-rows [data-key]').length;
const focusedName = () => document.activeElement?.querySelector('.chat-item-name')?.textContent;
const press = (key: string) => act(() => void fireEvent.keyDown(document.activeElement!, { key }));

beforeEach(() => {
  // The test's window has no layout: the list's view is 300 px high.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(300);
  chat.set({ connection: 'ready', userId: '@ada:hs', rooms, people, openRoomId: rooms[0].id });
  vi.spyOn(chat, 'wantPeople').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  chat.set({ connection: 'loggedout', rooms: [], people: [], openRoomId: null, roomsComing: false, roomsCount: null });
});

describe('the side list of a thousand rooms', () => {
  it('holds only the rows about its view, and reads the people only once they are looked at', () => {
    render(<SideList onSettings={() => {}} />);
    expect(drawn()).toBeGreaterThan(5);
    expect(drawn()).toBeLessThan(60);
    expect(chat.wantPeople).not.toHaveBeenCalled();
    // A change to one room draws the same bounded rows.
    act(() => chat.set({ rooms: rooms.map((r, i) => (i === 3 ? { ...r, unread: 4 } : r)) }));
    expect(drawn()).toBeLessThan(60);
    expect(screen.getByText('4')).toBeTruthy();
  });

  it.each([
    // keys pressed once the first room has the focus, and where the focus ends
    ['Down twice', ['ArrowDown', 'ArrowDown'], 'Room 0002'],
    ['Up from the first row stays there', ['ArrowUp'], 'Room 0000'],
    ['a page down', ['PageDown'], 'Room 0007'],
    ['End: the last person', ['End'], `Member ${pad(PEOPLE - 1)}`],
    ['End, then Home', ['End', 'Home'], 'Room 0000'],
  ])('the keyboard reaches every row: %s', (_what, keys, expected) => {
    render(<SideList onSettings={() => {}} />);
    act(() => screen.getByText('Room 0000').closest('button')!.focus());
    for (const key of keys) press(key);
    expect(focusedName()).toBe(expected);
    expect(drawn()).toBeLessThan(60);
    // Only the row the keyboard stands on is a Tab stop.
    expect(document.querySelectorAll('.chat-side-rows [tabindex="0"]')).toHaveLength(1);
    expect(document.activeElement?.getAttribute('tabindex')).toBe('0');
  });

  it('does not take the people as looked at while the rooms still come in and the list is short', () => {
    // The room read ahead shows alone while the first sync's other rooms follow.
    act(() => chat.set({ rooms: rooms.slice(0, 1), roomsComing: true }));
    render(<SideList onSettings={() => {}} />);
    expect(screen.getByText('Member 0000')).toBeTruthy();
    expect(chat.wantPeople).not.toHaveBeenCalled();
    // Every room in, and still only the one: the people are in view and read.
    act(() => chat.set({ roomsComing: false }));
    expect(chat.wantPeople).toHaveBeenCalled();
  });

  it('pages down from the rooms to the people, over the heading between them, and back', () => {
    act(() => chat.set({ rooms: rooms.slice(0, 20) }));
    render(<SideList onSettings={() => {}} />);
    act(() => screen.getByText('Room 0000').closest('button')!.focus());
    for (let i = 0; i < 10 && !focusedName()?.startsWith('Member'); i += 1) press('PageDown');
    expect(focusedName()).toMatch(/^Member 000/);
    expect(chat.wantPeople).toHaveBeenCalled();
    for (let i = 0; i < 10 && focusedName()?.startsWith('Member'); i += 1) press('ArrowUp');
    expect(focusedName()).toBe('Room 0019');
    press('ArrowDown');
    expect(focusedName()).toBe('Member 0000');
  });

  it('finds any room or person, however far down, and opens the room found', () => {
    const open = vi.spyOn(chat, 'openRoom').mockImplementation(() => {});
    render(<SideList onSettings={() => {}} />);
    const search = screen.getByRole('searchbox', { name: 'Find a person or room' });
    fireEvent.change(search, { target: { value: 'room 0987' } });
    expect([...document.querySelectorAll('.chat-item-name')].map((n) => n.textContent)).toEqual(['Room 0987']);
    // Found none of a kind, it says so, not that there are none.
    expect(screen.getByText('Nobody matches that.')).toBeTruthy();
    // Down from the search goes to what it found.
    fireEvent.keyDown(search, { key: 'ArrowDown' });
    expect(focusedName()).toBe('Room 0987');
    fireEvent.click(document.activeElement!);
    expect(open).toHaveBeenCalledWith('!r987:hs');

    fireEvent.change(search, { target: { value: '@m1999:' } });
    expect([...document.querySelectorAll('.chat-item-name')].map((n) => n.textContent)).toEqual(['Member 1999']);
    expect(screen.getByText('No room matches that.')).toBeTruthy();
    expect(chat.wantPeople).toHaveBeenCalled();
    fireEvent.change(search, { target: { value: 'nobody at all' } });
    expect(screen.getByText('Nobody and no room matches that.')).toBeTruthy();
  });
});

describe('the side list while the first sync\'s rooms come in', () => {
  const search = (text: string) => fireEvent.change(screen.getByLabelText('Find a person or room'), { target: { value: text } });
  const shown = () => document.querySelector('.chat-side')!.textContent!;

  it.each<[string, { have: number; of: number | null }, string, string]>([
    ['says a search that finds nothing yet is not done', { have: 1225, of: 3000 }, 'Room 2999', 'Nothing matches yet. Your rooms are still coming in (1,225 of 3,000).'],
    ['says how many are in before it knows how many there are', { have: 1, of: null }, 'Room 0001', 'Your rooms are still coming in (1 so far): more may match.'],
    ['shows what it finds, and that rooms are still coming in', { have: 1225, of: 3000 }, 'Room 0001', 'Your rooms are still coming in (1,225 of 3,000).'],
  ])('%s', (_what, count, query, words) => {
    act(() => chat.set({ rooms: rooms.slice(0, 5), people: [], roomsComing: true, roomsCount: count }));
    render(<SideList onSettings={() => {}} />);
    act(() => search(query));
    expect(screen.getByRole('status').textContent).toBe(words);
    expect(shown()).not.toContain('Nobody and no room matches that.');
    if (!words.startsWith('Nothing')) expect(screen.getByText('Room 0001')).toBeTruthy();
    // Once every room is in, a search that finds nothing says so.
    act(() => chat.set({ roomsComing: false, roomsCount: null }));
    act(() => search('Room 2999'));
    expect(shown()).toContain('Nobody and no room matches that.');
  });

  it('never reads "No rooms yet." while rooms are still to come', () => {
    act(() => chat.set({ rooms: [], people: [], roomsComing: true, roomsCount: { have: 0, of: null } }));
    render(<SideList onSettings={() => {}} />);
    expect(shown()).toContain('Your rooms are still coming in.');
    expect(shown()).not.toContain('No rooms yet.');
    act(() => chat.set({ roomsComing: false, roomsCount: null }));
    expect(shown()).toContain('No rooms yet.');
  });
});
