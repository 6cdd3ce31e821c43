import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyIdentity, instance } from '../../src/plugin-api';
import { TEN_SECONDS } from '../../src/test/patience';
import { useFakeServices } from '../../src/test/fakeServices';
import { MeetPanel } from './MeetPanel';
import { RECORD_WAIT_MS } from './record';
import { brokenOffJson, endlessJson, JSON_TYPE } from '../../src/test/answers';

const fake = useFakeServices();
let down = true;
beforeEach(async () => {
  await fake.control('reset', {});
  down = true;
  const real = globalThis.fetch;
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) =>
    down ? Promise.reject(new TypeError('Load failed')) : real(String(url).replace(instance.ostravineBase, fake.base), init),
  );
});
afterEach(() => vi.unstubAllGlobals());

describe('the next call', () => {
  it('offers no way in while the sessions service is down, and reads again on Try again', async () => {
    render(<MeetPanel identity={emptyIdentity} instance={instance} open={() => {}} installed={[]} />);
    screen.getByText('Asking the sessions service when the next call is');
    await screen.findByText("Couldn't reach the sessions service, so the time of the next call isn't known. Try again in a moment.");
    expect(screen.queryByRole('button', { name: /^Join/ })).toBeNull();
    expect(document.body.textContent).not.toMatch(/scheduling…|Being scheduled|Load failed/);

    down = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByRole('button', { name: /^Join/ });
    expect(screen.queryByText(/Couldn't reach the sessions service/)).toBeNull();
  });
});

describe('an answer that is not the record', () => {
  const panel = () => render(<MeetPanel identity={emptyIdentity} instance={instance} open={() => {}} installed={[]} />);
  it.each([
    ['a cut body', '{"cadence":"Mondays 15:00 UK","sessions":[{"id":"S13","date":"2026-'],
    ['a proxy page', '<html><body>Bad gateway</body></html>'],
    ['an object without sessions', '{"cadence":"Mondays"}'],
    ['a list', '[]'],
  ])('%s offers no way in and says it could not be read', async (_name, body) => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(body, { status: 200, headers: { 'Content-Type': 'application/json' } })));
    panel();
    await screen.findByText("The sessions service sent an answer this app can't read, so the time of the next call isn't known. Try again in a moment.");
    expect(screen.queryByRole('button', { name: /^Join/ })).toBeNull();
    expect(document.body.textContent).not.toMatch(/scheduling…|Being scheduled|JSON|undefined/);
    screen.getByRole('button', { name: 'Try again' });
  });

  it.each([
    ['sends without end', endlessJson, 'The sessions service sent more than this app reads'],
    [
      'breaks off its answer',
      () => brokenOffJson('{"sessions":'),
      'The sessions service broke off its answer',
    ],
    ['asks to slow down', () => new Response('{"error":"Too Many Requests"}', { status: 429, headers: JSON_TYPE }), 'The sessions service asks this app to slow down'],
    ['redirects', () => Response.redirect('https://example.org/api/sarnIC', 302), 'The sessions service sent this app somewhere else instead of answering'],
  ])('a service that %s is said as such, not as unreachable', async (_name, answer, cause) => {
    vi.stubGlobal('fetch', () => Promise.resolve(answer()));
    panel();
    await screen.findByText(`${cause}, so the time of the next call isn't known. Try again in a moment.`);
    expect(document.body.textContent).not.toMatch(/Couldn't reach|Too Many/);
    screen.getByRole('button', { name: 'Try again' });
  });

  it('tells an error page of the service as its status, not as unreachable', async () => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response('<html><body>503 Service Temporarily Unavailable</body></html>', { status: 503 })));
    panel();
    await screen.findByText("The sessions service isn't working just now (it answered 503), so the time of the next call isn't known. Try again in a moment.");
    expect(screen.queryByRole('button', { name: /^Join/ })).toBeNull();
  });

  it('says within ten seconds that it is still asking, then fails in place at its limit', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', (_url: string, init?: RequestInit) => new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    try {
      panel();
      expect(screen.queryByText(/slow to answer/)).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(TEN_SECONDS));
      screen.getByText('The sessions service is slow to answer. Still trying…');
      expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(RECORD_WAIT_MS - TEN_SECONDS));
      screen.getByText("Couldn't reach the sessions service, so the time of the next call isn't known. Try again in a moment.");
      expect(screen.queryByText(/slow to answer/)).toBeNull();
      screen.getByRole('button', { name: 'Try again' });
    } finally {
      vi.useRealTimers();
    }
  });
});
