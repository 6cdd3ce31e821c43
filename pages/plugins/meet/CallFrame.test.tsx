import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CallFrame } from './CallFrame';

afterEach(() => vi.unstubAllGlobals());

describe('the call room frame', () => {
  it('never shows the room host’s error page, and shows the room once its host answers well', async () => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response('<h1>502 Bad Gateway</h1>', { status: 502 })));
    render(<CallFrame src="https://meet.example.org/r?jwt=t" title="S13 · Sarnic Sessions" onLeave={() => {}} />);
    const frame = () => screen.getByTitle('S13 · Sarnic Sessions') as HTMLIFrameElement;
    fireEvent.load(frame());
    await screen.findByText("The call room isn't working as it should just now (it answered 502). Try again in a moment.");
    expect(frame().style.visibility).toBe('hidden');

    vi.stubGlobal('fetch', () => Promise.resolve(new Response('<p>room</p>', { headers: { 'Content-Type': 'text/html' } })));
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    screen.getByText('Opening the call room');
    await act(async () => {
      fireEvent.load(frame());
    });
    await vi.waitFor(() => expect(frame().style.visibility).toBe('visible'));
    expect(screen.queryByText('Opening the call room')).toBeNull();
    screen.getByRole('button', { name: 'Leave the call' });
  });
});
