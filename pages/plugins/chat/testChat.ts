// Test support for chat: the fake edition services and the fake homeserver on
// free ports (the page's calls to the test build's fixed addresses are pointed
// at them), a shell bridge that keeps secrets in a map, and a second member
// who talks to the homeserver directly.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
// @ts-expect-error the fake is plain JavaScript
import { startEditionServices } from '../../../tests/fakes/edition-services/server.mjs';
// @ts-expect-error the fake is plain JavaScript
import { startHomeserver } from '../../../tests/fakes/matrix/server.mjs';

const MAKER = 'http://127.0.0.1:47801';

interface Services {
  maker: number;
  close(): Promise<void>;
}

export interface Homeserver {
  baseUrl: string;
  membersRoom: string | null;
  provision(localpart: string, displayname?: string): { user_id: string; access_token: string; room_id: string };
  store: { reset?: never };
  /** Every request so far, with its body. */
  log: { method: string; path: string; query: string; body: unknown; userId: string | null }[];
  close(): Promise<void>;
  /** Holds every request this long before answering it; 0 answers those held at once. */
  delay(ms: number): void;
  /** Answers every sync so until null. */
  answerSync(answer: { status: number; body: unknown } | null): void;
}

export interface Member {
  userId: string;
  token: string;
  call<T = Record<string, unknown>>(method: string, path: string, body?: unknown): Promise<T>;
}

export function useChatFakes() {
  let services: Services | null = null;
  const fakes = {
    homeserver: null as Homeserver | null,
    secrets: new Map<string, string>(),
    shown: [] as { title: string; body: string }[],
    async door(path: string, body?: unknown) {
      const init = body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) };
      return (await fetch(`http://127.0.0.1:${services!.maker}/__control/${path}`, init)).json();
    },
    async hs<T = Record<string, unknown>>(path: string, body?: unknown): Promise<T> {
      const init = body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) };
      return (await fetch(`${fakes.homeserver!.baseUrl}/__control/${path}`, init)).json();
    },
    /** A member signed in at the fake door; answers the app session. */
    async signedIn(displayName = 'Ada'): Promise<string> {
      const start = await (await fetch(`${MAKER}/api/sarnic/app/pair/start`, { method: 'POST', body: '{}' })).json();
      const { session } = await fakes.door('approve', { code: start.code, userId: `u-${displayName.toLowerCase()}`, displayName });
      return session;
    },
    /** Another person in the members room, talking to the homeserver directly. */
    member(localpart: string, displayname: string): Member {
      const login = fakes.homeserver!.provision(localpart, displayname);
      return {
        userId: login.user_id,
        token: login.access_token,
        async call(method, path, body) {
          const response = await fetch(`${fakes.homeserver!.baseUrl}/_matrix/client/v3${path}`, {
            method,
            headers: { Authorization: `Bearer ${login.access_token}`, 'Content-Type': 'application/json' },
            body: body === undefined ? undefined : JSON.stringify(body),
          });
          return response.json();
        },
      };
    },
  };

  beforeAll(async () => {
    services = (await startEditionServices()) as Services;
  });
  afterAll(() => services?.close());

  beforeEach(async () => {
    fakes.homeserver = (await startHomeserver({ quiet: true })) as Homeserver;
    fakes.secrets.clear();
    fakes.shown.length = 0;
    const realFetch = globalThis.fetch;
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
      const url = String(input instanceof Request ? input.url : input).replace(MAKER, `http://127.0.0.1:${services!.maker}`);
      return realFetch(input instanceof Request ? new Request(url, input) : url, init);
    });
    window.__VANTLE_IPC__ = {
      invoke: async (cmd: string, args: unknown) => {
        const a = (args ?? {}) as Record<string, string>;
        if (cmd === 'secret_set') fakes.secrets.set(a.name, a.value);
        else if (cmd === 'secret_get') return fakes.secrets.get(a.name) ?? null;
        else if (cmd === 'secret_delete') fakes.secrets.delete(a.name);
        else if (cmd === 'plugin:app|version') return '0.7.6';
        else throw `unknown command ${cmd}`;
        return null;
      },
      listen() {},
      unlisten() {},
    };
    class FakeNotification {
      static permission = 'granted';
      static requestPermission = async () => 'granted';
      constructor(title: string, options: { body?: string } = {}) {
        fakes.shown.push({ title, body: options.body ?? '' });
      }
    }
    vi.stubGlobal('Notification', FakeNotification);
  });

  afterEach(async () => {
    await fakes.homeserver?.close();
    await fakes.door('reset', {});
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    delete window.__VANTLE_IPC__;
  });

  return fakes;
}

/** Polls until `check` answers something truthy; the deadline is generous, for busy machines. */
export async function until<T>(check: () => T | Promise<T>, what: string, ms = 30000): Promise<NonNullable<T>> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value as NonNullable<T>;
    if (Date.now() > deadline) throw new Error(`timed out waiting until ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
