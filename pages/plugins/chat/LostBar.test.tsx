// The lost-connection bar in the chat screen itself: it comes while the chat
// server can't be reached at all, says the connection is being retried, and
// goes once it is back.
import { act, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_LOST } from './connection';
import { chat } from './controller';
import { until, useChatFakes } from './testChat';
import { mountSignedIn } from './testPanel';

const fakes = useChatFakes();

afterEach(async () => {
  await act(() => chat.signOut());
});

describe('the lost-connection bar', () => {
  it('shows while the chat server can\'t be reached and goes once it answers again, with the room still open', async () => {
    // Chat takes the page's fetch when it connects: a switch in it cuts the chat server off later.
    const through = globalThis.fetch;
    let down = false;
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) =>
      down && String(input instanceof Request ? input.url : input).startsWith(fakes.homeserver!.baseUrl) ? Promise.reject(new TypeError('Load failed')) : through(input, init),
    );
    await mountSignedIn(fakes);
    await until(() => chat.state.connection === 'ready' && screen.queryByRole('textbox', { name: 'Message Members' }), 'the members room is open');
    expect(screen.queryByText(CONNECTION_LOST)).toBeNull();

    // The chat server stops answering at all (as when the network goes), then comes back.
    down = true;
    // Someone joins, so the sync in flight (a long poll) ends and the next one meets no server.
    fakes.member('anna', 'Anna');
    const bar = await until(() => screen.queryByText(CONNECTION_LOST), 'the bar shows');
    expect(bar.closest('.chat-lost')).not.toBeNull();
    // The room stays as it was under the bar: nothing read as gone.
    screen.getByRole('heading', { name: 'Members' });
    expect(screen.queryByText('No rooms yet.')).toBeNull();
    expect(document.body.textContent).not.toContain('Load failed');

    down = false;
    // The library waits longer between its checks after each failure: give it time on a busy machine.
    await until(() => !screen.queryByText(CONNECTION_LOST), 'the bar goes once the server answers', 90_000);
    screen.getByRole('heading', { name: 'Members' });
  }, 150_000);
});
