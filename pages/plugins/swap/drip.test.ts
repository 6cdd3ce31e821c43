import { afterEach, describe, expect, it, vi } from 'vitest';
import { askForTestMoney, DRIP_WAIT_MS, NoAnswer } from './drip';

afterEach(() => {
  vi.restoreAllMocks();
});

const answering = (text: string, status = 200) => vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(text, { status }));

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
  ])('tells %s', async (_, text, status, error) => {
    answering(text, status);
    const answer = await askForTestMoney('x');
    expect(answer.ok).toBe(false);
    expect(answer.error).toBe(error);
  });

  it('gives up after its own time-out, as no answer', async () => {
    const timeout = vi.spyOn(AbortSignal, 'timeout');
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new DOMException('The operation timed out.', 'TimeoutError'));
    await expect(askForTestMoney('x')).rejects.toBeInstanceOf(NoAnswer);
    expect(timeout).toHaveBeenCalledWith(DRIP_WAIT_MS);
    expect(DRIP_WAIT_MS).toBe(30_000);
  });
});
