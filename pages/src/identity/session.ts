// Whether the sign-in service still accepts a session, and how a module
// that was refused with it tells the identity.
import { activeEdition } from '../edition/collectives';
import { reach } from '../services/failure';
import { serviceUrl } from '../services/service';

export type SessionCheck = 'ok' | 'rejected' | 'unknown';

export async function checkSession(session: string | undefined | null): Promise<SessionCheck> {
  if (!session) return 'unknown';
  try {
    // Paced like every call to the door; only the status is read, and the body is let go.
    const response = await reach(serviceUrl(activeEdition.signIn.pair, 'whoami'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify({ session }),
    });
    void response.body?.cancel().catch(() => {});
    if (response.status === 401) return 'rejected';
    return response.ok ? 'ok' : 'unknown';
  } catch {
    return 'unknown';
  }
}

const EVENT = 'vantle:session-rejected';

/** Called by a module whose service call with the session was answered 401. */
export function reportSessionRejected(session: string): void {
  window.dispatchEvent(new CustomEvent(EVENT, { detail: { session } }));
}

export function onSessionRejected(handler: (session: string) => void): () => void {
  const listener = (e: Event) => {
    const session = (e as CustomEvent<{ session?: unknown }>).detail?.session;
    if (typeof session === 'string') handler(session);
  };
  window.addEventListener(EVENT, listener);
  return () => window.removeEventListener(EVENT, listener);
}

type SessionEnd = (session: string | undefined) => void;
const endings = new Set<SessionEnd>();

/**
 * Hears every end of a session on this page (sign-out or rejection), with the
 * token that ended. What was signed under it (check-ins) registers here, so
 * the identity needs to know nothing of it.
 */
export function onSessionEnd(handler: SessionEnd): () => void {
  endings.add(handler);
  return () => endings.delete(handler);
}

export function sessionEnded(session: string | undefined): void {
  for (const handler of endings) handler(session);
}
