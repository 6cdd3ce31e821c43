// One open session with the program: finding its address, connecting, the
// trust keeper over it, and its events. Plain code, so tests drive it
// without React.
import { checkIn, failureText, invokeBackend, liveGrant } from '../../../src/plugin-api';
import { SimplexClient, type SocketFactory } from './client';
import { postInvite } from './invite';
import { eventMessages, Program, toContact, type PrivateContact, type PrivateMessage } from './program';
import { TrustKeeper } from './trust';

export const COULDNT_REACH = "Couldn't reach private chats on this computer. Switch it off and on again.";
export const OPEN_TRIES = 30;
export const OPEN_PAUSE_MS = 1_000;

export interface OpenSession {
  program: Program;
  keeper: TrustKeeper;
  contacts: PrivateContact[];
}

export interface SessionEvents {
  contacts(contacts: PrivateContact[]): void;
  messages(messages: PrivateMessage[]): void;
  /** A step run for an event failed. */
  failed(error: string): void;
  closed(): void;
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Asks the back end for the program's address and connects, up to 30 times a second apart. */
export async function reachProgram(gone: () => boolean, open?: SocketFactory): Promise<SimplexClient> {
  for (let attempt = 0; attempt < OPEN_TRIES && !gone(); attempt++) {
    if (attempt > 0) await pause(OPEN_PAUSE_MS);
    if (gone()) break;
    try {
      const url = await invokeBackend<string | null>('simplex_ws');
      if (typeof url === 'string' && url) return await SimplexClient.connect(url, open);
    } catch {
      /* tried again after the pause */
    }
  }
  throw new Error(COULDNT_REACH);
}

export interface Me {
  handle: string | null;
  did: string | null;
}

/** Opens the program and runs the first reconcile; events go to `on` from then. */
export async function openSession(
  me: () => Me,
  on: SessionEvents,
  gone: () => boolean,
  open?: SocketFactory,
): Promise<OpenSession & { close(): void; retry(): Promise<void> }> {
  const client = await reachProgram(gone, open);
  if (gone()) {
    client.close();
    throw new Error('closed');
  }
  const program = new Program(client);
  const keeper = new TrustKeeper({
    program,
    checkIn: (session) => checkIn('chat', session),
    post: (body) => postInvite(body),
    me,
    collective: () => liveGrant()?.collective,
    hasGrant: () => !!liveGrant(),
  });
  let contacts: PrivateContact[] = [];
  const report = (e: unknown) => on.failed(failureText(e));
  client.onEvent((event) => {
    if (event.type === 'contactConnected') {
      const contact = toContact(event.contact);
      if (!contact) return;
      contacts = [...contacts.filter((c) => c.id !== contact.id), contact];
      on.contacts(contacts);
      keeper.contactConnected(contact).catch(report);
    } else if (event.type === 'newChatItems') {
      const messages = eventMessages(event);
      if (!messages.length) return;
      on.messages(messages);
      keeper.messagesArrived(messages).then((next) => {
        contacts = next;
        on.contacts(next);
      }, report);
    }
  });
  client.onClose(() => on.closed());
  try {
    contacts = await keeper.reconcile();
  } catch (e) {
    client.close();
    throw e;
  }
  // Finishes what waited for check-ins; the session keeps the contact list it gives.
  const retry = async () => {
    const next = await keeper.retry();
    contacts = next;
    on.contacts(next);
  };
  return { program, keeper, contacts, close: () => client.close(), retry };
}
