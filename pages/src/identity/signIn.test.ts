import { describe, expect, it } from 'vitest';
import { fakeClock, loadPage, useDoor } from '../test/door';

const door = useDoor();

describe('sign-in by device pairing', () => {
  it('polls every two seconds until the code is approved', async () => {
    fakeClock();
    const page = await loadPage();
    const pending = await page.signInWithPasskey();
    expect(pending.url).toBe(`http://127.0.0.1:47801/ostravine/app-link?code=${pending.code}`);
    let result: unknown;
    void pending.done.then((r) => (result = r));

    await door.advance(1900);
    expect(await door.calls('poll')).toHaveLength(0);
    await door.advance(4500);
    expect(await door.calls('poll')).toHaveLength(3);
    expect(result).toBeUndefined();

    const { session } = await door.approve(pending.code, { displayName: 'Ada Lovelace' });
    await door.advance(2000);
    expect(result).toEqual({ userId: 'u-ada', displayName: 'Ada Lovelace', session, exp: expect.any(Number) });
    const [start] = await door.calls('start');
    const polls = await door.calls('poll');
    expect(start.body).toEqual({ app: 'vantle' });
    expect(start.headers).toMatchObject({ 'content-type': 'application/json', accept: 'application/json' });
    expect(polls.at(-1)!.body).toEqual({ code: pending.code, secret: expect.any(String) });
  });

  it('uses the user id as the name when the service gives none', async () => {
    fakeClock();
    const page = await loadPage();
    const pending = await page.signInWithPasskey();
    await door.approve(pending.code, { displayName: null, userId: 'u-42' });
    const done = pending.done;
    await door.advance(2000);
    await expect(done).resolves.toMatchObject({ userId: 'u-42', displayName: 'u-42' });
  });

  it.each([
    {
      what: 'the service says the code expired',
      run: async (code: string) => {
        await door.approve(code, { expire: true });
        await door.advance(2000);
      },
      polls: 1,
    },
    {
      what: "the code's lifetime ends",
      script: { path: '/api/sarnic/app/pair/start', body: { code: 'SHORT123', secret: 's', expiresIn: 9 } },
      run: () => door.advance(12000),
      polls: 4,
    },
    {
      what: 'the service is down until the deadline',
      script: { path: '/api/sarnic/app/pair/start', body: { code: 'DOWN1234', secret: 's', expiresIn: '7' } },
      run: async () => {
        await door.script({ path: '/api/sarnic/app/pair/poll', status: 503, body: { error: 'down' } });
        await door.advance(10000);
      },
      polls: 3,
    },
  ])('ends with "The code expired. Try again." when $what', async ({ script, run, polls }) => {
    fakeClock();
    if (script) await door.script(script);
    const page = await loadPage();
    const pending = await page.signInWithPasskey();
    const outcome = pending.done.catch((e: Error) => e.message);
    await run(pending.code);
    await expect(outcome).resolves.toBe('The code expired. Try again.');
    expect(await door.calls('poll')).toHaveLength(polls);
  });

  it('shrugs off a failed poll, and stops polling once cancelled', async () => {
    fakeClock();
    const page = await loadPage();
    const pending = await page.signInWithPasskey();
    const outcome = pending.done.catch((e: Error) => e.message);
    await door.script({ path: '/api/sarnic/app/pair/poll', status: 500, body: 'oops', times: 1 });
    await door.advance(4000);
    pending.cancel();
    await expect(outcome).resolves.toBe('cancelled');
    await door.advance(10000);
    expect(await door.calls('poll')).toHaveLength(2);
  });

  it.each([
    { answer: { status: 503, body: { error: 'The door is closed for repairs.' } }, message: 'The door is closed for repairs.' },
    { answer: { status: 502, body: '<html>' }, message: 'Sign-in service answered 502' },
  ])('a failed start rejects with $message', async ({ answer, message }) => {
    await door.script({ path: '/api/sarnic/app/pair/start', ...answer });
    const page = await loadPage();
    await expect(page.signInWithPasskey()).rejects.toThrow(message);
  });
});

describe('session expiry', () => {
  const token = (claims: unknown) => `h.${btoa(JSON.stringify(claims)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')}.s`;
  it.each([
    { what: 'a numeric exp', session: token({ exp: 1790000000, name: 'Zoë ~~>?' }), exp: 1790000000 },
    { what: 'no exp', session: token({ sub: 'u' }), exp: null },
    { what: 'a text exp', session: token({ exp: '1790000000' }), exp: null },
    { what: 'an opaque token', session: 'opaque-token', exp: null },
    { what: 'a payload that is no JSON', session: 'a.bm90IGpzb24.c', exp: null },
  ])('reads $what', async ({ session, exp }) => {
    const { sessionExpiry } = await loadPage();
    expect(sessionExpiry(session)).toBe(exp);
  });
});
