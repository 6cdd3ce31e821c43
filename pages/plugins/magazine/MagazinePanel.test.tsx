import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useDoor } from '../../src/test/door';
import { MagazinePanel } from './MagazinePanel';

const fake = useDoor();
const frame = () => document.querySelector('iframe')!;

describe('the magazine', () => {
  it('names the issue from the health call and shows the site in a sandboxed frame', async () => {
    render(<MagazinePanel />);
    expect(await screen.findByText('Tovrin Magazine · Issue Nº 12')).toBeTruthy();
    const [health] = (await fake.log()).filter((r) => r.path === '/magazine/api/health');
    expect(health.headers.accept).toBe('application/json');
    expect(frame().getAttribute('src')).toBe('http://127.0.0.1:47802/magazine');
    expect(frame().getAttribute('sandbox')).toBe('allow-scripts allow-same-origin allow-popups');
    expect(frame().title).toBe('Tovrin Magazine');
    expect(screen.getByText('Loading the issue')).toBeTruthy();
    fireEvent.load(frame());
    expect(screen.queryByText('Loading the issue')).toBeNull();
    expect(frame().dataset.loaded).toBe('true');
  });

  it('switches to the Atlas and back, and a reload makes a new frame', async () => {
    render(<MagazinePanel />);
    fireEvent.load(frame());
    fireEvent.click(screen.getByRole('button', { name: 'Atlas' }));
    expect(frame().getAttribute('src')).toBe('http://127.0.0.1:47802/magazine/atlas');
    expect(frame().title).toBe('The Atlas');
    expect(screen.getByText('Drawing the map')).toBeTruthy();
    expect(screen.getByText('Every piece, drawn around the ideas it shares.')).toBeTruthy();
    fireEvent.load(frame());

    const before = frame();
    const reload = screen.getByRole('button', { name: 'Reload' });
    expect(reload.title).toBe('Reload the Atlas');
    fireEvent.click(reload);
    expect(frame()).not.toBe(before);
    expect(screen.getByText('Drawing the map')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Issue' }));
    expect(frame().getAttribute('src')).toBe('http://127.0.0.1:47802/magazine');
  });

  it('keeps the plain title when the health call fails', async () => {
    await fake.script({ method: 'GET', path: '/magazine/api/health', status: 500, body: {} });
    render(<MagazinePanel />);
    await vi.waitFor(async () => expect((await fake.log()).some((r) => r.path === '/magazine/api/health')).toBe(true));
    await fake.settle();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Tovrin Magazine');
  });

  it('says in place that the site is down, with no engine words, and tries again', async () => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('Load failed'))));
    render(<MagazinePanel />);
    await screen.findByText("Couldn't reach Tovrin Magazine. Check your connection and try again.");
    expect(document.body.textContent).not.toMatch(/Load failed|Loading the issue/);
    const before = frame();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(frame()).not.toBe(before);
    await screen.findByText("Couldn't reach Tovrin Magazine. Check your connection and try again.");
    fireEvent.load(frame());
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(frame().dataset.loaded).toBe('true');
  });
});
