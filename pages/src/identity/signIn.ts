// Sign-in by device pairing: the sign-in service gives a short code, the
// member approves it with a passkey on the service's page in the browser,
// and the page polls until a session arrives.
import { activeEdition } from '../edition/collectives';
import { answerObject, askService, failedAnswer, failedBody, serviceUrl } from '../services/service';
import { base64UrlDecode } from './base64url';

export const POLL_MS = 2000;
const DEFAULT_LIFETIME_S = 600;
export const CODE_EXPIRED = 'The code expired. Try again.';
export const SIGN_IN_SERVICE = 'the sign-in service';
// A host that takes the call and never answers is given up on, so nothing waits forever.
const CALL_LIMIT_MS = 20000;

export type Answer = Record<string, unknown>;

function postJson(url: string, body: unknown) {
  return askService(
    url,
    { method: 'POST', headers: { 'Content-Type': 'application/json', Accept: 'application/json' }, body: JSON.stringify(body) },
    { service: SIGN_IN_SERVICE, timeoutMs: CALL_LIMIT_MS },
  );
}

/**
 * One call of the sign-in service; fails outside 2xx with its error or a
 * sentence, and on a 2xx whose body isn't a JSON object (a cut body, an HTML
 * page, nothing at all) with a plain sentence: such an answer is no success.
 */
export async function signInPost(call: string, body: unknown): Promise<Answer> {
  const answered = await postJson(serviceUrl(activeEdition.signIn.pair, call), body);
  if (!answered.ok) throw failedAnswer(answered, `Sign-in service answered ${answered.status}`);
  return answerObject(answered, SIGN_IN_SERVICE);
}

/**
 * A call whose answer counts whatever its status: the parsed body with the
 * HTTP status beside it (a failed status with an unreadable body is just its
 * status). A network failure throws, and so does a 2xx whose body can't be
 * read: that answer says nothing, least of all that the call worked.
 */
export async function doorCall(call: string, body: unknown): Promise<Answer & { httpStatus: number }> {
  const answered = await postJson(serviceUrl(activeEdition.signIn.pair, call), body);
  const answer = answered.ok ? answerObject(answered, SIGN_IN_SERVICE) : failedBody(answered);
  return { ...answer, httpStatus: answered.status };
}

/** The token's `exp` (Unix seconds) when its payload carries a number there, else null. */
export function sessionExpiry(session: string): number | null {
  try {
    const payload = session.split('.')[1];
    if (!payload) return null;
    const claims: unknown = JSON.parse(new TextDecoder().decode(base64UrlDecode(payload)));
    const exp = claims && typeof claims === 'object' ? (claims as { exp?: unknown }).exp : undefined;
    return typeof exp === 'number' && Number.isFinite(exp) ? exp : null;
  } catch {
    return null;
  }
}

export interface SignInResult {
  userId: string;
  displayName: string;
  session: string;
  exp: number | null;
}

export interface PendingSignIn {
  code: string;
  url: string;
  cancel(): void;
  done: Promise<SignInResult>;
}

/** A code's lifetime in seconds: the service's, else ten minutes. */
export function lifetime(expiresIn: unknown): number {
  const n = typeof expiresIn === 'number' ? expiresIn : Number(expiresIn);
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_LIFETIME_S;
}

export interface SignInWatch {
  /** As each poll goes out. */
  onPollStart?(): void;
  /** After every poll: how many polls in a row have failed (0 after one that was answered). */
  onPoll?(failuresInRow: number): void;
}

export async function signInWithPasskey(watch: SignInWatch = {}): Promise<PendingSignIn> {
  const started = await signInPost('start', { app: activeEdition.signIn.app });
  const code = String(started.code ?? '');
  const secret = started.secret;
  if (!code) throw new Error('Sign-in service answered without a code');
  const url = activeEdition.signIn.approve + encodeURIComponent(code);
  const deadline = Date.now() + lifetime(started.expiresIn) * 1000;

  let cancelled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stop: (reason: Error) => void = () => {};
  let failures = 0;

  const done = new Promise<SignInResult>((resolve, reject) => {
    stop = reject;
    const tick = async () => {
      if (cancelled) return;
      if (Date.now() > deadline) return reject(new Error(CODE_EXPIRED));
      try {
        watch.onPollStart?.();
        const answer = await signInPost('poll', { code, secret });
        if (cancelled) return;
        failures = 0;
        watch.onPoll?.(0);
        if (answer.status === 'approved' && typeof answer.session === 'string' && answer.session) {
          const userId = String(answer.userId ?? '');
          const displayName = typeof answer.displayName === 'string' && answer.displayName ? answer.displayName : userId;
          return resolve({ userId, displayName, session: answer.session, exp: sessionExpiry(answer.session) });
        }
        if (answer.status === 'expired') return reject(new Error(CODE_EXPIRED));
      } catch {
        // The service may be briefly unreachable: the next poll tries again.
        if (cancelled) return;
        failures += 1;
        watch.onPoll?.(failures);
      }
      if (!cancelled) timer = setTimeout(tick, POLL_MS);
    };
    timer = setTimeout(tick, POLL_MS);
  });

  return {
    code,
    url,
    done,
    cancel() {
      if (cancelled) return;
      cancelled = true;
      clearTimeout(timer);
      stop(new Error('cancelled'));
    },
  };
}
