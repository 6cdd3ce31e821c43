// The chat screen mounted for a page test as the app shows it, with a member
// signed in to the app when the test wants one.
import { render } from '@testing-library/react';
import { IdentityProvider, instance } from '../../src/plugin-api';
import ChatPanel from './ChatPanel';
import type { useChatFakes } from './testChat';

const context = { identity: { handle: null, localId: null, did: null, signedIn: false }, instance, open() {}, installed: [] };

/** The chat screen under the app's identity, as it stands. */
export const mountPanel = () =>
  render(
    <IdentityProvider>
      <ChatPanel {...context} />
    </IdentityProvider>,
  );

/** The chat screen for Ada, signed in to the app (chat itself opens as it would); answers her app session. */
export async function mountSignedIn(fakes: ReturnType<typeof useChatFakes>) {
  const session = await fakes.signedIn();
  localStorage.setItem('vantle.identity.v1', JSON.stringify({ handle: 'Ada', localId: 'l1', did: null, signedIn: true, userId: 'u-ada' }));
  fakes.secrets.set('key.identity.session', session);
  mountPanel();
  return session;
}
