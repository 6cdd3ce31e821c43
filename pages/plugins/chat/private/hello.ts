// The members' introduction, sent as an ordinary message and never shown:
// "tovrin.hello " and a JSON object.
export const HELLO_PREFIX = 'tovrin.hello ';
const SESSION = /^chat:simplex:[0-9a-f]{16}$/;

export interface Hello {
  handle: string;
  did: string | null;
  /** The inviter's session string, when it is a well-formed one. */
  session?: string;
  /** The joiner says its check-in went through. */
  checkedIn: boolean;
}

export const isHelloLine = (text: string) => text.startsWith(HELLO_PREFIX);

/** A valid hello (its handle a text), or null. */
export function parseHello(text: string): Hello | null {
  if (!isHelloLine(text)) return null;
  let body: unknown;
  try {
    body = JSON.parse(text.slice(HELLO_PREFIX.length));
  } catch {
    return null;
  }
  if (!body || typeof body !== 'object' || Array.isArray(body)) return null;
  const { handle, did, session, checkedIn } = body as Record<string, unknown>;
  if (typeof handle !== 'string') return null;
  return {
    handle,
    did: typeof did === 'string' ? did : null,
    ...(typeof session === 'string' && SESSION.test(session) ? { session } : {}),
    checkedIn: checkedIn === true,
  };
}

export function helloLine(body: { did: string | null; handle: string | null } & ({ session: string } | { checkedIn: boolean })): string {
  return HELLO_PREFIX + JSON.stringify(body);
}
