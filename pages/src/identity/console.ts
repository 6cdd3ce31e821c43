// The operations console of an edition that has one: opened with the member's
// own session when the console accepts it, else with a token from pairing this
// computer. Tokens stay in memory; a paired one is also kept as an app secret.
import { useSyncExternalStore } from 'react';
import { activeEdition, buildEdition } from '../edition/collectives';
import { createListeners } from '../kit/listeners';
import { failureText, reach } from '../services/failure';
import { callService, ServiceError, serviceUrl } from '../services/service';
import { fieldsOf, textOf } from '../services/shape';
import { storedSession } from './identity';
import { openExternal } from './openExternal';
import { appSecretStore } from './secrets';
import { lifetime, POLL_MS } from './signIn';

export interface ConsoleMe {
  signedIn: boolean;
  company?: string;
  who?: { name?: string };
  role?: string;
}

export type ConsoleState =
  | { kind: 'unavailable' }
  | { kind: 'loading' }
  | { kind: 'ready'; me: ConsoleMe; via: 'member' | 'pair' }
  | { kind: 'pairing'; code: string; url: string }
  | { kind: 'signed-out'; error?: string; why: 'no-access' | 'app-signed-out'; unreached?: true };

const ops = () => activeEdition.ops;
const pairedSecret = () => `ops.${activeEdition.id}`;
/** How this computer names itself to the console when pairing. */
export const deviceLabel = `${buildEdition.productName} desktop app on Linux`;

let state: ConsoleState = ops() ? { kind: 'loading' } : { kind: 'unavailable' };
let held: { token: string; via: 'member' | 'pair' } | null = null;
let readOnce = false;
let pairing = 0;
const listeners = createListeners();

function set(next: ConsoleState): void {
  state = next;
  listeners.notify();
}

let refreshed = false;

function subscribe(listener: () => void): () => void {
  const unsubscribe = listeners.subscribe(listener);
  // The first reader starts the first look at the console.
  if (!refreshed && state.kind === 'loading') {
    refreshed = true;
    void refreshConsole();
  }
  return unsubscribe;
}

const read = () => {
  readOnce = true;
  return state;
};

export function useConsole(): ConsoleState {
  return useSyncExternalStore(subscribe, read, read);
}

/** How long a console call may go unanswered before it fails in place. */
export const CONSOLE_WAIT_MS = 20_000;
const CONSOLE = 'the console';

/**
 * The console's record of the holder of `token`: null when it doesn't accept
 * the token; a throw (plain words) when it can't be reached or its answer can't be read.
 */
async function consoleMe(token: string): Promise<ConsoleMe | null> {
  const base = ops()?.base;
  if (!base) return null;
  let answer: Record<string, unknown>;
  try {
    answer = await callService(serviceUrl(base, '/api/ops/me'), (status) => `The console answered ${status}`, {
      headers: { Authorization: `Bearer ${token}` },
      service: CONSOLE,
      timeoutMs: CONSOLE_WAIT_MS,
    });
  } catch (e) {
    if (e instanceof ServiceError && !e.details) return null;
    throw e;
  }
  if (answer.signedIn !== true) return null;
  const who = textOf(fieldsOf(answer.who)?.name);
  return {
    signedIn: true,
    ...(textOf(answer.company) ? { company: answer.company as string } : {}),
    ...(who ? { who: { name: who } } : {}),
    ...(textOf(answer.role) ? { role: answer.role as string } : {}),
  };
}

/** Signed out, with why; `unreached` when the console's answer never came, so reading again may help. */
async function signedOutState(error?: string, unreached = false): Promise<ConsoleState> {
  const why = (await storedSession()) ? 'no-access' : 'app-signed-out';
  return { kind: 'signed-out', why, ...(error ? { error } : {}), ...(unreached ? { unreached: true as const } : {}) };
}

export async function refreshConsole(): Promise<void> {
  if (!ops()) return;
  // Reading again after the console didn't answer: show that it is being read.
  if (state.kind === 'signed-out' && state.unreached) set({ kind: 'loading' });
  try {
    const session = await storedSession();
    if (session) {
      const me = await consoleMe(session);
      if (me) {
        held = { token: session, via: 'member' };
        return set({ kind: 'ready', me, via: 'member' });
      }
    }
    const paired = await appSecretStore.get(pairedSecret()).catch(() => null);
    if (paired) {
      const me = await consoleMe(paired);
      if (me) {
        held = { token: paired, via: 'pair' };
        return set({ kind: 'ready', me, via: 'pair' });
      }
      await appSecretStore.delete(pairedSecret()).catch(() => {});
    }
  } catch (e) {
    // The console didn't answer, or not readably: that says nothing about the member's access.
    held = null;
    return set(await signedOutState(failureText(e, CONSOLE), true));
  }
  held = null;
  set(await signedOutState());
}

export async function consoleFetch(path: string, options: RequestInit = {}): Promise<Response> {
  const base = ops()?.base;
  if (!base) {
    return new Response(JSON.stringify({ error: 'This edition has no operations console.' }), {
      status: 404,
      headers: { 'Content-Type': 'application/json' },
    });
  }
  const headers = new Headers(options.headers);
  headers.set('Accept', 'application/json');
  const token = held;
  if (token) headers.set('Authorization', `Bearer ${token.token}`);
  const response = await reach(serviceUrl(base, path), { ...options, headers }, { service: 'the console' });
  if (response.status === 401 && token && held === token) {
    if (token.via === 'pair') await appSecretStore.delete(pairedSecret()).catch(() => {});
    held = null;
    set(await signedOutState(token.via === 'pair' ? "The console's sign-in ran out. Sign in again." : undefined));
  }
  return response;
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function pairConsole(): Promise<void> {
  const base = ops()?.base;
  if (!base) return;
  const mine = ++pairing;
  let started: Record<string, unknown>;
  try {
    started = await callService(serviceUrl(base, '/api/ops/app/pair/start'), (status) => `The console answered ${status}`, {
      body: { device: deviceLabel },
      service: CONSOLE,
      timeoutMs: CONSOLE_WAIT_MS,
    });
    if (!textOf(started.code)) throw new Error(textOf(started.error) ?? 'The console answered 200');
  } catch (e) {
    if (mine === pairing) set(await signedOutState(failureText(e, CONSOLE)));
    return;
  }
  const code = started.code as string;
  const url = `${base}/ops/link?code=${encodeURIComponent(code)}`;
  set({ kind: 'pairing', code, url });
  void openExternal(url);
  const deadline = Date.now() + lifetime(started.expiresIn) * 1000;
  while (mine === pairing && Date.now() < deadline) {
    await wait(POLL_MS);
    if (mine !== pairing) return;
    try {
      const answer = await callService(serviceUrl(base, '/api/ops/app/pair/poll'), (status) => `The console answered ${status}`, {
        body: { code, secret: started.secret },
        service: CONSOLE,
        timeoutMs: CONSOLE_WAIT_MS,
      });
      if (mine !== pairing) return;
      if (answer.status === 'approved' && typeof answer.token === 'string' && answer.token) {
        held = { token: answer.token, via: 'pair' };
        await appSecretStore.set(pairedSecret(), answer.token).catch(() => {});
        return refreshConsole();
      }
      if (answer.status === 'expired') break;
    } catch {
      // Polls that fail are simply repeated until the code runs out.
    }
  }
  if (mine === pairing) set(await signedOutState('The code ran out. Try again.'));
}

export async function unpairConsole(): Promise<void> {
  if (held?.via === 'member') return;
  pairing += 1;
  if (held) await consoleFetch('/api/ops/app/signout', { method: 'POST' }).catch(() => {});
  held = null;
  await appSecretStore.delete(pairedSecret()).catch(() => {});
  set(await signedOutState());
}

/** The member's sign-out ends the console session their sign-in opened. Set up once, at the page's start. */
export function followMemberSignOut(): () => void {
  const follow = (e: Event) => {
    const ended = (e as CustomEvent<{ signedOut?: string }>).detail?.signedOut;
    const base = ops()?.base;
    if (ended && held?.via === 'member' && base) {
      void fetch(serviceUrl(base, '/api/ops/app/signout'), {
        method: 'POST',
        headers: { Authorization: `Bearer ${ended}` },
      }).catch(() => {});
      held = null;
    }
    if (readOnce) void refreshConsole();
  };
  window.addEventListener('vantle:identity', follow);
  return () => window.removeEventListener('vantle:identity', follow);
}
