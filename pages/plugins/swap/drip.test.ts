import { afterEach, describe, expect, it, vi } from 'vitest';
import { askForTestMoney, DRIP_WAIT_MS, NoAnswer } from './drip';

afterEach(() => {
  vi.restoreAllMocks();
});

const answering = (text: string, status = 200, type = 'application/json') =>
  vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(text, { status, headers: { 'Content-Type': type } }));

describe('asking the drip for test money', () => {
  it('posts the address as JSON and reads amounts above 2^53 exactly', async () => {
    const fetch = answering('{"ok":true,"pas":50000000000000000001,"qusd":100,"pending":true}');
    expect(await askForTestMoney('15oF4u')).toEqual({ ok: true, pas: '50000000000000000001', qusd: '100', pending: true, error: undefined });
    const [url, init] = fetch.mock.calls[0];
    expect(String(url)).toMatch(/\/api\/vantle\/drip$/);
    expect(init?.method).toBe('POST');
    expect(init?.body).toBe('{"address":"15oF4u"}');
    expect(init?.headers).toEqual({ 'Content-Type': 'application/json', Accept: 'application/json' });
    expect(init?.signal).toBeInstanceOf(AbortSignal);
  });

  it.each([
    ['a refusal with its reason', '{"ok":false,"error":"Once a day, please."}', 429, 'Once a day, please.'],
    ['a refusal without one', 'Bad gateway', 502, undefined],
    ['a success sent as plain text', '{"ok":true,"pas":5,"qusd":100}', 200, "The drip sent an answer this app can't read. Try again in a moment.", 'text/plain'],
    ['a success that is a list', '[]', 200, "The drip sent an answer this app can't read. Try again in a moment."],
  ])('tells %s', async (_, text, status, error, type = 'application/json') => {
    answering(text, status, type);
    const answer = await askForTestMoney('x');
    expect(answer.ok).toBe(false);
    expect(answer.error).toBe(error);
  });

  it('gives up after its own time-out, as no answer', async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(globalThis, 'fetch').mockImplementation(
        (_url, init) => new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
      );
      const asked = askForTestMoney('x');
      const outcome = expect(asked).rejects.toBeInstanceOf(NoAnswer);
      await vi.advanceTimersByTimeAsync(DRIP_WAIT_MS);
      await outcome;
      expect(DRIP_WAIT_MS).toBe(30_000);
    } finally {
      vi.useRealTimers();
    }
  });
});
