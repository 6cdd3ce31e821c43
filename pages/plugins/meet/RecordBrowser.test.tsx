import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { instance } from '../../src/plugin-api';
import { useFakeServices } from '../../src/test/fakeServices';
import { RECORD_KEY } from './record';
import { RecordBrowser } from './RecordBrowser';

const fake = useFakeServices();
beforeEach(async () => {
  await fake.control('reset', {});
  const real = globalThis.fetch;
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) => real(String(url).replace(instance.ostravineBase, fake.base), init));
});
afterEach(() => vi.unstubAllGlobals());

describe('the record', () => {
  it('reads the record, keeps a reduced copy, and opens a session with its deck sanitised', async () => {
    render(<RecordBrowser onBack={() => {}} />);
    screen.getByText('Fetching the record');
    await screen.findByText('questions left open');
    expect(screen.getAllByRole('definition').map((d) => d.textContent)).toEqual(['2', '14', '4', '1']);
    const stored = JSON.parse(window.localStorage.getItem(RECORD_KEY)!);
    expect(Object.keys(stored.sessions[0]).sort()).toEqual(['attendance_count', 'date', 'duration_minutes', 'frame', 'id', 'status', 'topics']);
    // Newest first, with people and minutes.
    expect([...document.querySelectorAll('.meet-session-when')].map((e) => e.textContent)).toEqual([
      '12 January 2026 · 5 people · 74 min',
      '5 January 2026 · 9 people · 82 min',
    ]);
    fireEvent.click(screen.getByRole('tab', { name: 'Ideas' }));
    screen.getByText('Proxy votes');
    screen.getByText('first: Grace');

    fireEvent.click(screen.getByRole('tab', { name: 'Open questions' }));
    fireEvent.click(screen.getByText('Who keeps the keys when a steward leaves? · Ada'));
    await screen.findByText('What was decided');
    // The sanitiser loads with the first deck shown.
    await vi.waitFor(() => expect(document.querySelector('.meet-deck')).not.toBeNull(), { timeout: 20000 });
    screen.getByText('\u201cA vote you can hand on is a vote you keep.\u201d');
    screen.getByText('Grace, Ada');
    screen.getByText('Picture story');
    const deck = document.querySelector('.meet-deck')!;
    expect(deck.innerHTML).not.toMatch(/script|onerror/);
    const log = await fake.control('log');
    expect(log.map((r: { path: string }) => r.path)).toContain('/api/sarnIC/S12');
  });

  it('falls back to the last copy it read, and says so', async () => {
    window.localStorage.setItem(RECORD_KEY, JSON.stringify({ counts: { sessions: 3 }, sessions: [] }));
    await fake.control('script', { method: 'GET', path: '/api/sarnIC', status: 503, body: {} });
    render(<RecordBrowser onBack={() => {}} />);
    await screen.findByText("Couldn't reach the record, so this is the last copy you read.");
    expect(screen.getAllByRole('definition').map((d) => d.textContent)).toEqual(['3', '·', '·', '0']);
  });

  it('without a copy asks to try again', async () => {
    await fake.control('script', { method: 'GET', path: '/api/sarnIC', status: 503, body: {} });
    render(<RecordBrowser onBack={() => {}} />);
    await screen.findByText("Couldn't reach the record. Try again in a moment.");
  });
});
