// Test support: the fake edition services at the test build's own addresses
// (fetch is pointed at the fake's free ports), a stand-in for the shell's
// bridge with a secret map and an opener log, and a clock that steps the
// page's timers while the fake answers over real sockets.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
// @ts-expect-error the fake is plain JavaScript
import { startEditionServices } from '../../../tests/fakes/edition-services/server.mjs';
// @ts-expect-error the fake is plain JavaScript
import { immediate, plainFetch } from '../../../tests/fakes/edition-services/client.mjs';

const realFetch = plainFetch as (url: string, init?: RequestInit) => Promise<Response>;

interface Server {
  maker: number;
  partner: number;
  close(): Promise<void>;
}

export interface LoggedRequest {
  host: string;
  method: string;
  path: string;
  headers: Record<string, string>;
  body: Record<string, unknown>;
}

const MAKER = 'http://127.0.0.1:47801';
const PARTNER = 'http://127.0.0.1:47802';

export function useDoor() {
  let server: Server | null = null;
  const pending = new Set<Promise<unknown>>();

  const control = (path: string, body?: unknown) =>
    realFetch(`http://127.0.0.1:${server!.maker}/__control/${path}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then(
      (r) => r.json(),
    );

  // One turn of the page's event loop, on whichever clock it runs.
  const turn = () => (vi.isFakeTimers() ? vi.advanceTimersByTimeAsync(0) : new Promise((r) => setTimeout(r, 0)));

  const door = {
    control,
    approve: (code: string, options: Record<string, unknown> = {}) => control('approve', { code, ...options }),
    script: (script: Record<string, unknown>) => control('script', script),
    log: () => control('log') as Promise<LoggedRequest[]>,
    /** Requests to one call of the sign-in service ("start", "poll", …). */
    calls: async (call: string) => (await door.log()).filter((r) => r.path.endsWith(`/pair/${call}`)),
    state: () => control('door'),
    /** Lets the page run (on a held clock) until `check` answers something. */
    async until<T>(check: () => Promise<T | undefined>, what: string): Promise<T> {
      for (let i = 0; i < 200; i += 1) {
        await door.settle();
        const found = await check();
        if (found !== undefined) return found;
        await (immediate as () => Promise<void>)();
      }
      throw new Error(`the page never ${what}`);
    },
    /** The newest waiting code of a kind ("sign-in", "grant", "ops"), once the page has asked for one. */
    waitForCode: (kind: string) =>
      door.until(async () => {
        const { pairings } = (await control('door')) as { pairings: { code: string; kind: string; status: string }[] };
        return pairings.filter((p) => p.kind === kind && p.status === 'pending').at(-1)?.code;
      }, `asked for a ${kind} code`),
    /** Signs in at the fake door and turns check-ins on there; answers the session. */
    async approvedCheckIns(page: Pick<Awaited<ReturnType<typeof loadPage>>, 'signInWithPasskey' | 'turnOnCheckIns'>): Promise<string> {
      const pending = await page.signInWithPasskey();
      const { session } = await door.approve(pending.code);
      pending.cancel();
      await pending.done.catch(() => {});
      const approval = page.turnOnCheckIns(session);
      await door.approve(await door.waitForCode('grant'));
      await door.advance(2000);
      await approval;
      return session as string;
    },
    /** Waits until the page has called the sign-in service's `call`. */
    waitForCall: (call: string) => door.until(async () => (await door.calls(call)).at(-1), `called ${call}`),
    /** Lets every request in flight finish and the page react to it. */
    async settle() {
      for (let i = 0; i < 50; i += 1) {
        await turn();
        if (pending.size === 0) {
          await turn();
          if (pending.size === 0) return;
        }
        await Promise.allSettled([...pending]);
      }
    },
    /** Moves the page's clock on in small steps, letting the fake answer between them. */
    async advance(ms: number, step = 100) {
      for (let left = ms; left > 0; left -= step) {
        await vi.advanceTimersByTimeAsync(Math.min(step, left));
        await door.settle();
      }
    },
  };

  beforeAll(async () => {
    server = (await startEditionServices()) as Server;
  });
  afterAll(() => server?.close());

  beforeEach(async () => {
    await control('reset', {});
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
      const url = String(input instanceof Request ? input.url : input)
        .replace(MAKER, `http://127.0.0.1:${server!.maker}`)
        .replace(PARTNER, `http://127.0.0.1:${server!.partner}`);
      const done = realFetch(url, init);
      pending.add(done);
      void done.catch(() => {}).finally(() => pending.delete(done));
      return done;
    });
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    delete window.__VANTLE_IPC__;
  });

  return door;
}

/** Fakes the page's timers and clock (network I/O stays real). */
/**
 * Makes the services whose address matches `silent` take every call and never
 * answer (only the caller's abort or time limit ends it) until `answer()`.
 */
export function holdAnswers(silent: RegExp): { answer(): void; readonly held: number } {
  const viaDoor = globalThis.fetch;
  let holding = true;
  let held = 0;
  vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
    if (!holding || !silent.test(String(input))) return viaDoor(input, init);
    held += 1;
    return new Promise((_, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
  });
  return {
    answer: () => (holding = false),
    get held() {
      return held;
    },
  };
}

export function fakeClock(at: number | Date = Date.now()) {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: at });
}

/** The shell's bridge: secrets in a map, the app version, addresses opened. */
export function fakeShell(version = '0.7.6') {
  const secrets = new Map<string, string>();
  const opened: string[] = [];
  const commands: string[] = [];
  const names = new Set<string>();
  window.__VANTLE_IPC__ = {
    invoke: async (cmd: string, args: unknown) => {
      const a = (args ?? {}) as Record<string, string>;
      commands.push(cmd);
      if (cmd.startsWith('secret_')) names.add(a.name);
      switch (cmd) {
        case 'secret_set':
          secrets.set(a.name, a.value);
          return null;
        case 'secret_get':
          return secrets.get(a.name) ?? null;
        case 'secret_delete':
          secrets.delete(a.name);
          return null;
        case 'plugin:app|version':
          return version;
        case 'plugin:opener|open_url':
          opened.push(a.url);
          return null;
        default:
          throw `unknown command ${cmd}`;
      }
    },
    listen() {},
    unlisten() {},
  };
  return { secrets, opened, commands, names };
}

let disconnectPage: (() => void) | undefined;

/** Fresh page modules, as after a reload. */
export async function loadPage() {
  vi.resetModules();
  const [signIn, identity, provider, session, checkins, store, canonical, venue, access, consents, consoleApi, collectives, { connectParts }] = await Promise.all([
    import('../identity/signIn'),
    import('../identity/identity'),
    import('../identity/IdentityProvider'),
    import('../identity/session'),
    import('../checkin/checkins'),
    import('../checkin/store'),
    import('../checkin/canonical'),
    import('../checkin/venue'),
    import('../checkin/access'),
    import('../checkin/consents'),
    import('../identity/console'),
    import('../edition/collectives'),
    import('../connect'),
    // The shell's page API is loaded on first use; loading it now keeps that
    // first use off a faked clock, where the module loader would stall.
    import('../shell-api/core'),
    import('../shell-api/app'),
    import('../shell-api/opener'),
  ]);
  // The page's start sets up what its parts do for one another (sign-out turns
  // check-ins off, …); the page before goes, with its own.
  disconnectPage?.();
  disconnectPage = connectParts();
  return { ...signIn, ...identity, ...provider, ...session, ...checkins, ...store, ...canonical, ...venue, ...access, ...consents, ...consoleApi, ...collectives };
}
