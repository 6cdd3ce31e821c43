// Starts the fake edition services for a test file and talks to their control routes.
import { afterAll, beforeAll } from 'vitest';
// @ts-expect-error the fake is plain JavaScript
import { startEditionServices } from '../../../tests/fakes/edition-services/server.mjs';

interface Fake {
  maker: number;
  close(): Promise<void>;
}

export function useFakeServices() {
  const fake = {
    base: '',
    server: null as Fake | null,
    control(path: string, body?: unknown) {
      const init = body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) };
      return fetch(`${fake.base}/__control/${path}`, init).then((r) => r.json());
    },
    async start() {
      fake.server = await startEditionServices();
      fake.base = `http://127.0.0.1:${fake.server!.maker}`;
    },
    stop: () => fake.server?.close(),
  };
  beforeAll(() => fake.start());
  afterAll(() => fake.stop());
  return fake;
}
