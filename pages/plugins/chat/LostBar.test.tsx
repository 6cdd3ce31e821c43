// The lost-connection bar in the chat screen itself: it comes while the chat
// server fails, says the connection is being retried, and goes once it is back.
import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { IdentityProvider, instance } from '../../src/plugin-api';
import ChatPanel from './ChatPanel';
import { CONNECTION_LOST } from './connection';
import { chat } from './controller';
import { until, useChatFakes } from './testChat';

const fakes = useChatFakes();

afterEach(async () => {
  await act(() => chat.signOut());
});

const context = { identity: { handle: null, localId: null, did: null, signedIn: false }, instance, open() {}, installed: [] };

describe('the lost-connection bar', () => {
  it('shows while the chat server fails and goes once it answers again, with the room still open', async () => {
    const session = await fakes.signedIn();
    localStorage.setItem('vantle.identity.v1', JSON.stringify({ handle: 'Ada', localId: 'l1', did: null, signedIn: true, userId: 'u-ada' }));
    fakes.secrets.set('key.identity.session', session);
    render(
      <IdentityProvider>
        <ChatPanel {...context} />
      </IdentityProvider>,
    );
    await until(() => screen.queryByRole('heading', { name: 'Members' }), 'the members room is open');
    expect(screen.queryByText(CONNECTION_LOST)).toBeNull();

    // The server fails a few syncs and checks in a row, then answers again.
    const down = { status: 502, body: { errcode: 'M_UNKNOWN', error: 'down' }, times: 2 };
    await fakes.hs('script', { method: 'GET', path: '/_matrix/client/v3/sync', ...down });
    await fakes.hs('script', { method: 'GET', path: '/_matrix/client/versions', ...down });
    const bar = await until(() => screen.queryByText(CONNECTION_LOST), 'the bar shows');
    expect(bar.closest('.chat-lost')).not.toBeNull();
    // The room stays as it was under the bar: nothing read as gone.
    screen.getByRole('heading', { name: 'Members' });
    expect(screen.queryByText('No rooms yet.')).toBeNull();

    // The library waits longer between its checks after each failure: give it time on a busy machine.
    await until(() => !screen.queryByText(CONNECTION_LOST), 'the bar goes once the server answers', 90_000);
    screen.getByRole('heading', { name: 'Members' });
  }, 150_000);
});
