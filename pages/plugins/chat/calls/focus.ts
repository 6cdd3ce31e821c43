// Where a call's media goes: the LiveKit focus of the user's homeserver, and
// the token its JWT service hands out for the user's OpenID token.
import { hosts, JSON_LIMIT, readBoundedText } from '../../../src/plugin-api';

export interface LiveKitFocus {
  type: 'livekit';
  livekit_service_url: string;
}

const trimSlash = (url: string) => url.replace(/\/+$/, '');

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Whether the user's OpenID token may be sent to a focus: only over https to one of the
 * edition's own hosts (a test build's hosts are loopback addresses, reached over http).
 */
export function focusAllowed(url: string, homeserver: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  const own = [hosts.matrix, hosts.partner, hosts.maker, homeserver].flatMap((h) => {
    try {
      return [new URL(h).hostname];
    } catch {
      return [];
    }
  });
  if (!own.includes(parsed.hostname)) return false;
  return parsed.protocol === 'https:' || (parsed.protocol === 'http:' && LOOPBACK.has(parsed.hostname));
}

/** The user's own focus: the first LiveKit entry of their server's client discovery, else the homeserver's JWT path. */
export async function discoverFocus(userId: string, homeserver: string, fetcher: typeof fetch = fetch): Promise<LiveKitFocus> {
  const fallback: LiveKitFocus = { type: 'livekit', livekit_service_url: `${trimSlash(homeserver)}/livekit/jwt` };
  const server = userId.slice(userId.indexOf(':') + 1);
  try {
    const response = await fetcher(`https://${server}/.well-known/matrix/client`, { headers: { Accept: 'application/json' } });
    if (!response.ok) return fallback;
    const body = JSON.parse(await readBoundedText(response, { limit: JSON_LIMIT })) as Record<string, unknown>;
    const foci = body['org.matrix.msc4143.rtc_foci'];
    if (!Array.isArray(foci)) return fallback;
    const entry = foci.find((f) => f && f.type === 'livekit' && typeof f.livekit_service_url === 'string' && f.livekit_service_url);
    if (!entry || !focusAllowed(entry.livekit_service_url, homeserver)) return fallback;
    return { type: 'livekit', livekit_service_url: entry.livekit_service_url };
  } catch {
    return fallback;
  }
}

/** What the running call's first membership prefers, as far as it is read here. */
export interface MembershipFoci {
  getPreferredFoci(): unknown[];
}

/**
 * The LiveKit service of a call already running: the first live membership's preferred LiveKit focus,
 * when it may have the user's OpenID token; else null (the user's own focus serves).
 */
export function runningFocus(memberships: MembershipFoci[], homeserver: string): string | null {
  const first = memberships[0];
  if (!first) return null;
  let foci: unknown[] = [];
  try {
    foci = first.getPreferredFoci();
  } catch {
    return null;
  }
  const livekit = foci.find(
    (f): f is LiveKitFocus =>
      !!f && typeof f === 'object' && (f as LiveKitFocus).type === 'livekit' && typeof (f as LiveKitFocus).livekit_service_url === 'string',
  );
  return livekit && focusAllowed(livekit.livekit_service_url, homeserver) ? livekit.livekit_service_url : null;
}

export interface OpenIdToken {
  access_token: string;
  token_type: string;
  matrix_server_name: string;
  expires_in: number;
}

export class CallStartError extends Error {}

/** Asks the focus's JWT service for the LiveKit address and token of the room. */
export async function fetchToken(
  serviceUrl: string,
  body: { room: string; openid_token: OpenIdToken; device_id: string },
  fetcher: typeof fetch = fetch,
): Promise<{ url: string; jwt: string }> {
  let response: Response;
  try {
    response = await fetcher(`${trimSlash(serviceUrl)}/sfu/get`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
      body: JSON.stringify(body),
    });
  } catch {
    throw new CallStartError('The call did not start.');
  }
  // Read up to a limit: a service sending far more than a token is no answer.
  const answer = (await readBoundedText(response, { limit: JSON_LIMIT })
    .then((text) => JSON.parse(text) as unknown)
    .catch(() => ({}))) as { url?: unknown; jwt?: unknown } | null;
  if (!response.ok || !answer || typeof answer.url !== 'string' || !answer.url || typeof answer.jwt !== 'string' || !answer.jwt) {
    throw new CallStartError(`The call did not start (${response.status}).`);
  }
  return { url: answer.url, jwt: answer.jwt };
}
