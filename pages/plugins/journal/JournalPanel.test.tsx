import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useDoor } from '../../src/test/door';
import { JournalPanel } from './JournalPanel';

const fake = useDoor();
const feedFails = (status: number, body: unknown = {}, type?: string) =>
  fake.script({ method: 'GET', path: '/editorial/ostravine', status, body, ...(type ? { type } : {}) });

describe('the journal', () => {
  it('reads the feed, keeps it, and shows a piece with its outside HTML made safe', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    render(<JournalPanel />);
    expect(screen.getByText('Fetching the journal')).toBeTruthy();
    expect(await screen.findByText('The roof we share')).toBeTruthy();
    expect(screen.getByText('Latest · 29 June 2026 · 2 min')).toBeTruthy();
    expect(screen.getByText('Earlier pieces')).toBeTruthy();
    expect(JSON.parse(window.localStorage.getItem('vantle.journal.v1')!).posts).toHaveLength(2);
    const [get] = (await fake.log()).filter((r) => r.path === '/editorial/ostravine');
    expect(get).toMatchObject({ method: 'GET', query: '?format=json', headers: { accept: 'application/json' } });

    fireEvent.click(screen.getByText('The roof we share'));
    expect(screen.getByText('commons · 29 June 2026 · 2 min')).toBeTruthy();
    expect(screen.getByText('Ostravine · from the calls of 15 to 29 June')).toBeTruthy();
    expect(screen.getByText('pressure 4.20')).toBeTruthy();
    expect(screen.getByText('This piece went out when enough talk had gathered around shared roof.')).toBeTruthy();
    // The sanitiser loads with the first piece shown.
    await vi.waitFor(() => expect(document.querySelector('.journal-piece-body')).not.toBeNull(), { timeout: 20000 });
    const body = document.querySelector('.journal-piece-body')!;
    expect(body.querySelector('script, [onerror], [onclick]')).toBeNull();
    expect(screen.getByText('a trap').getAttribute('href')).toBeNull();
    expect(document.querySelector('.journal-receipt [onclick]')).toBeNull();
    expect((window as { __journalHacked?: boolean }).__journalHacked).toBeUndefined();

    fireEvent.click(screen.getByText('22 June'));
    fireEvent.click(screen.getByRole('button', { name: 'Français' }));
    await vi.waitFor(() => expect(open).toHaveBeenCalledTimes(2));
    expect(open.mock.calls.map((c) => c[0])).toEqual([
      'https://ostravine.app/calls/22',
      'http://127.0.0.1:47801/editorial/ostravine/fr/the-roof-we-share',
    ]);
    open.mockRestore();
  });

  it('shows the last copy it read when the journal cannot be reached', async () => {
    const first = render(<JournalPanel />);
    await screen.findByText('The roof we share');
    first.unmount();

    await feedFails(503);
    render(<JournalPanel />);
    expect(await screen.findByText("Couldn't reach the journal, so this is the last copy you read.")).toBeTruthy();
    expect(screen.getByText('The roof we share')).toBeTruthy();
  });

  it.each([
    ['a refusal', () => feedFails(500)],
    ['an answer that is not JSON', () => feedFails(200, '<html>maintenance</html>', 'text/html')],
  ])('with no copy yet, %s says to try again', async (_, fail) => {
    await fail();
    render(<JournalPanel />);
    expect(await screen.findByText("Couldn't reach the journal. Try again in a moment.")).toBeTruthy();
  });

  it('ignores a JSON answer without a list of posts', async () => {
    render(<JournalPanel />);
    await screen.findByText('The roof we share');
    await fake.script({ method: 'GET', path: '/editorial/ostravine', status: 200, body: { posts: 'soon' } });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Refresh' }).getAttribute('aria-busy')).toBeNull());
    expect(screen.getByText('The roof we share')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
