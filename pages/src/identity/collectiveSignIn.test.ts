import { describe, expect, it, vi } from 'vitest';

const NOW = 1_800_000_000;

describe("another collective's sign-in, read from its own record", () => {
  it.each([
    ['signed in, no expiry', { signedIn: true, handle: 'ada', sessionExp: null }, { state: 'signed-in', handle: 'ada' }],
    ['signed in until later', { signedIn: true, handle: 'ada', sessionExp: NOW + 60 }, { state: 'signed-in', handle: 'ada' }],
    ['signed in without a handle', { signedIn: true, handle: null }, { state: 'signed-in', handle: 'member' }],
    ['a session that ran out', { signedIn: true, handle: 'ada', sessionExp: NOW - 60 }, { state: 'lapsed', handle: 'ada' }],
    ['signed out after a lapse', { signedIn: false, handle: null, lapsedAs: 'grace' }, { state: 'lapsed', handle: 'grace' }],
    ['signed out', { signedIn: false, handle: null }, { state: 'signed-out' }],
    ['a record that is not an object', 'oops', { state: 'signed-out' }],
  ])('%s', async (_case, record, expected) => {
    window.localStorage.setItem('vantle@tovrin.identity.v1', typeof record === 'string' ? record : JSON.stringify(record));
    vi.resetModules();
    const { collectiveSignIn } = await import('./collectiveSignIn');
    expect(collectiveSignIn('tovrin', NOW)).toEqual(expected);
  });

  it('reads the build collective under its plain key and an unknown one as signed out', async () => {
    window.localStorage.setItem('vantle.identity.v1', JSON.stringify({ signedIn: true, handle: 'ada' }));
    vi.resetModules();
    const { collectiveSignIn } = await import('./collectiveSignIn');
    expect(collectiveSignIn('vantle', NOW)).toEqual({ state: 'signed-in', handle: 'ada' });
    expect(collectiveSignIn('brimfold', NOW)).toEqual({ state: 'signed-out' });
  });
});
