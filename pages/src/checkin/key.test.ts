import { afterEach, describe, expect, it, vi } from 'vitest';
import { base64UrlDecode } from '../identity/base64url';
import { KEY_ATTEMPTS, makeCheckInKey, signWithCheckInKey } from './key';

const operationError = () => new DOMException('The operation failed for an operation-specific reason', 'OperationError');

afterEach(() => vi.restoreAllMocks());

describe('making the check-in key', () => {
  it.each([
    { how: 'fails now and then', failures: 2, error: null },
    { how: 'fails every time', failures: KEY_ATTEMPTS, error: 'OperationError' },
  ])('when the engine’s key maker $how', async ({ failures, error }) => {
    const real = crypto.subtle.generateKey.bind(crypto.subtle);
    let calls = 0;
    vi.spyOn(crypto.subtle, 'generateKey').mockImplementation(((...args: Parameters<typeof real>) => {
      calls += 1;
      return calls <= failures ? Promise.reject(operationError()) : real(...args);
    }) as typeof crypto.subtle.generateKey);

    const made = makeCheckInKey();
    if (error) {
      await expect(made).rejects.toMatchObject({ name: error });
      expect(calls).toBe(KEY_ATTEMPTS);
      return;
    }
    const pub = await made;
    expect(base64UrlDecode(pub)).toHaveLength(32);
    expect(calls).toBe(failures + 1);
    // The key kept is the one made: it signs.
    expect(await signWithCheckInKey('a check-in')).toMatch(/^[A-Za-z0-9_-]{86}$/);
  });

  it('does not try again after any other failure', async () => {
    const spy = vi.spyOn(crypto.subtle, 'generateKey').mockRejectedValue(new DOMException('no Ed25519 here', 'NotSupportedError'));
    await expect(makeCheckInKey()).rejects.toMatchObject({ name: 'NotSupportedError' });
    expect(spy).toHaveBeenCalledTimes(1);
  });
});
