import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyIdentity, instance } from '../../src/plugin-api';
import { useFakeServices } from '../../src/test/fakeServices';
import { MeetPanel } from './MeetPanel';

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
