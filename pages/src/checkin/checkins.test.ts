import { describe, expect, it, vi } from 'vitest';
import { fakeClock, fakeShell, loadPage, useDoor } from '../test/door';

const door = useDoor();

// A fixed Ed25519 key (seed 1..32) and the signatures it makes, worked out apart from this code.
const FIXED_KEY = {
  pkcs8: 'MC4CAQAwBQYDK2VwBCIEIAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g',
  pub: 'ebVWLo_mVPlAeLES6KmLp5AfhTrmlb7X4OORC60ElmQ',
};
const AT = 1782861000; // 2026-06-30 23:10 UTC, already 1 July in London
const GOLDEN = {
  six: '25VZ9hQLxuTeJ3yz7UjrFQiPlxUk3FL0X_fOM7SZPa7uyoQPmThJZWq2m-QvHiXnDJNIYfiWqKgk7RLdhj-5AA',
  seven: 'XR6tHV9nSUqU6uyTF6a3jzLTcK8VWZHUZwyJ4htJbnLGy6lTvbrGR8nBCcUkOccMApIWvfxUroQyqUqZyOwZCA',
};

function storeGrant(exp: number, id = 'g-7') {
  window.localStorage.setItem('vantle.participation.grant.v1', JSON.stringify({ id, userId: 'u-ada', collective: 'ostravine', key: FIXED_KEY.pub, exp }));
}

describe('check-in signatures', () => {
  it.each([
    { what: 'six lines without a code', code: undefined, sig: GOLDEN.six, lines: 6 },
    { what: 'seven lines with a code, the last "anchor:" + code', code: 'V1234', sig: GOLDEN.seven, lines: 7 },
  ])('signs $what', async ({ code, sig, lines }) => {
    const shell = fakeShell();
    shell.secrets.set('app.0.7.6.participation.key', JSON.stringify(FIXED_KEY));
    storeGrant(AT + 3600);
    fakeClock(AT * 1000 + 400);
    await door.script({ path: '/api/sarnic/app/pair/participate', body: { ok: true } });
    const page = await loadPage();
    const kind = code ? 'place' : 'chat';
    const session = code ? `place:hall@${page.londonDate()}` : `chat:!room:tovrin.app@${page.londonDate()}`;

    await expect(page.checkIn(kind, session, code)).resolves.toEqual({ status: 'recorded' });
    const [post] = await door.calls('participate');
    expect(post.body).toEqual({ grantId: 'g-7', kind, session, at: AT, sig, ...(code ? { code } : {}) });
    expect(page.checkInText(page.liveGrant()!, kind, session, AT, code).split('\n')).toHaveLength(lines);
  });

  it('a signature made here verifies at the door; the same session again is "already"', async () => {
    fakeShell();
    fakeClock();
    const page = await loadPage();
    await door.approvedCheckIns(page);
    const session = `chat:!abc:tovrin.app@${page.londonDate()}`;
    expect(await page.checkIn('chat', session)).toEqual({ status: 'recorded' });
    expect(await page.checkIn('chat', session)).toEqual({ status: 'already' });
    const { checkins } = await door.state();
    expect(checkins.map((c: { verified: boolean }) => c.verified)).toEqual([true, true]);
    expect(page.checkInState().log).toEqual([{ kind: 'chat', session, at: expect.any(Number), ok: true }]);
  });
});

describe('check-in states', () => {
  it('a grant 25 s from its end asks for approval again and is dropped', async () => {
    fakeShell();
    fakeClock(AT * 1000);
    storeGrant(AT + 25);
    const page = await loadPage();
    expect(page.checkInState().grant).not.toBeNull();
    expect(await page.checkIn('chat', 'chat:x@2026-07-01')).toEqual({ status: 'needs-approval' });
    expect(page.checkInState().grant).toBeNull();
    expect(window.localStorage.getItem('vantle.participation.grant.v1')).toBeNull();
    expect(await door.calls('participate')).toEqual([]);
  });

  it.each([
    { what: 'the door asks for a new grant', answer: { status: 200, body: { regrant: true } }, result: { status: 'needs-approval' }, grant: false, logged: undefined },
    { what: 'the door refuses with its reason', answer: { status: 400, body: { error: 'Too late for that call.' } }, result: { status: 'failed', error: 'Too late for that call.' }, grant: true, logged: false },
    { what: 'the door refuses without one', answer: { status: 500, body: 'no' }, result: { status: 'failed', error: 'The door answered 500' }, grant: true, logged: false },
    { what: 'a proxy answers its 503 page', answer: { status: 503, body: '<html><title>503 Service Temporarily Unavailable</title></html>', type: 'text/html' }, result: { status: 'failed', error: 'The door answered 503' }, grant: true, logged: false },
    // A cut body is no "ok": it is not taken as recorded, nor logged as a refusal.
    { what: 'the door answers 200 with a cut body', answer: { status: 200, body: '{"ok": tr' }, result: { status: 'failed', error: "The sign-in service sent an answer this app can't read. Try again in a moment." }, grant: true, logged: undefined },
  ])('when $what', async ({ answer, result, grant, logged }) => {
    const shell = fakeShell();
    shell.secrets.set('app.0.7.6.participation.key', JSON.stringify(FIXED_KEY));
    storeGrant(Date.now() / 1000 + 3600);
    await door.script({ path: '/api/sarnic/app/pair/participate', ...answer });
    const page = await loadPage();
    expect(await page.checkIn('chat', 'chat:x')).toEqual(result);
    expect(!!page.liveGrant()).toBe(grant);
    expect(page.checkInState().log[0]?.ok).toBe(logged);
  });

  it('a lost key turns check-ins off; an update to the app loses it', async () => {
    const shell = fakeShell('0.7.7');
    shell.secrets.set('app.0.7.6.participation.key', JSON.stringify(FIXED_KEY));
    storeGrant(Date.now() / 1000 + 3600);
    const page = await loadPage();
    expect(await page.checkIn('chat', 'chat:x')).toEqual({ status: 'needs-approval' });
    expect(page.checkInState().grant).toBeNull();
    expect(await page.makeVenueAnchor('hall')).toEqual({ error: 'Check-ins are off. Turn them on in Identity.' });
  });

  it('an edition without check-ins answers "unsupported" and makes no key', async () => {
    const shell = fakeShell();
    const page = await loadPage();
    page.activeEdition.signIn.grant = '';
    await page.turnOnCheckIns('any-session');
    expect(await page.checkIn('chat', 'chat:x')).toEqual({ status: 'unsupported' });
    expect(await page.checkInAtPlace('V1')).toEqual({ status: 'unsupported' });
    expect(shell.commands).toEqual([]);
    expect(await door.log()).toEqual([]);
  });

  it('keeps twenty log entries, newest first, one per session string', async () => {
    const shell = fakeShell();
    shell.secrets.set('app.0.7.6.participation.key', JSON.stringify(FIXED_KEY));
    storeGrant(Date.now() / 1000 + 3600);
    await door.script({ path: '/api/sarnic/app/pair/participate', body: { ok: true } });
    const page = await loadPage();
    for (let i = 0; i < 24; i += 1) await page.checkIn('chat', `chat:room-${i}`);
    await page.checkIn('chat', 'chat:room-20');
    const sessions = page.checkInState().log.map((e) => e.session);
    expect(sessions).toHaveLength(20);
    expect(sessions.slice(0, 4)).toEqual(['chat:room-20', 'chat:room-23', 'chat:room-22', 'chat:room-21']);
    expect(sessions.at(-1)).toBe('chat:room-4');
    expect(JSON.parse(window.localStorage.getItem('vantle.participation.log.v1')!)).toHaveLength(20);
  });
});

describe('turning check-ins on and off', () => {
  it('makes a key, opens the approval page, stores the grant; off forgets both and revokes it', async () => {
    const shell = fakeShell();
    fakeClock();
    const page = await loadPage();
    const session = await door.approvedCheckIns(page);
    const [start] = await door.calls('grant-start');
    const stored = JSON.parse(shell.secrets.get('app.0.7.6.participation.key')!);
    expect(start.body).toEqual({ session, key: stored.pub });
    expect(shell.opened).toContain(`http://127.0.0.1:47801/ostravine/app-link?grant=${(await door.state()).pairings.at(-1).code}`);
    const grant = page.liveGrant()!;
    expect(grant).toMatchObject({ userId: 'u-ada', collective: 'ostravine', key: stored.pub });
    expect(page.checkInState().approving).toBe(false);

    await page.turnOffCheckIns(session);
    expect(page.checkInState().grant).toBeNull();
    expect(shell.secrets.has('app.0.7.6.participation.key')).toBe(false);
    expect((await door.calls('grant-revoke')).map((r) => r.body)).toEqual([{ session, grantId: grant.id }]);
  });

  it('times out when nobody approves, and refuses a second approval while one runs', async () => {
    fakeShell();
    fakeClock();
    await door.script({ path: '/api/sarnic/app/pair/grant-start', body: { code: 'G1', secret: 's', expiresIn: 6 } });
    const page = await loadPage();
    const outcome = page.turnOnCheckIns('s-1').catch((e: Error) => e.message);
    expect(page.checkInState().approving).toBe(true);
    await door.waitForCall('grant-start');
    await page.turnOnCheckIns('s-1');
    await door.advance(9000);
    await expect(outcome).resolves.toBe('The approval timed out. Try again.');
    expect(await door.calls('grant-start')).toHaveLength(1);
    expect(page.checkInState().approving).toBe(false);
  });

  it('signing out while an approval waits leaves no grant behind', async () => {
    fakeShell();
    fakeClock();
    const page = await loadPage();
    const pending = await page.signInWithPasskey();
    const { session } = await door.approve(pending.code);
    pending.cancel();
    await pending.done.catch(() => {});
    const outcome = page.turnOnCheckIns(session).catch((e: Error) => e.message);
    const code = await door.waitForCode('grant');
    await page.turnOffCheckIns(session);
    await door.approve(code);
    await door.advance(4000);
    await outcome;
    expect(page.checkInState()).toMatchObject({ grant: null, approving: false });
  });

  it('turned off while the door is asked for a code, it opens no approval page', async () => {
    const shell = fakeShell();
    await door.script({ path: '/api/sarnic/app/pair/grant-start', body: { code: 'G2', secret: 's', expiresIn: 600 }, delayMs: 500 });
    const page = await loadPage();
    const outcome = page.turnOnCheckIns('s-1').then(() => 'ended', (e: Error) => e.message);
    // The door holds its answer back; the member turns check-ins off meanwhile.
    await vi.waitFor(async () => expect(await door.calls('grant-start')).toHaveLength(1));
    await page.turnOffCheckIns('s-1');
    await expect(outcome).resolves.toBe('ended');
    expect(shell.opened).toEqual([]);
    expect(await door.calls('grant-poll')).toEqual([]);
    expect(page.checkInState()).toMatchObject({ grant: null, approving: false });
  });

  it('fails with the door\'s reason when it won\'t start an approval', async () => {
    fakeShell();
    const page = await loadPage();
    await expect(page.turnOnCheckIns('not-a-session')).rejects.toThrow('That sign-in is no longer valid.');
    await door.script({ path: '/api/sarnic/app/pair/grant-start', body: {} });
    await expect(page.turnOnCheckIns('not-a-session')).rejects.toThrow('Could not start the approval.');
  });
});

describe('venues', () => {
  it('an anchor signed here gives a code the door knows, and checking in with it signs seven lines', async () => {
    fakeShell();
    fakeClock();
    const page = await loadPage();
    await door.approvedCheckIns(page);
    const anchor = await page.makeVenueAnchor('hall');
    expect(anchor).toEqual({ code: expect.stringMatching(/^[A-Z0-9]{6}$/), window: Math.floor(Date.now() / 60000) });
    const [post] = await door.calls('anchor');
    expect(post.body.anchor).toMatchObject({ type: 'venue-anchor:v1', steward: `pgrant:${page.liveGrantId()}`, cell: 'hall', step: 60, proof: { stamp_types: 'hexclaim:v2' } });

    const code = (anchor as { code: string }).code;
    expect(await page.checkInAtPlace(code.toLowerCase())).toEqual({ status: 'recorded', name: 'The hall' });
    const { checkins } = await door.state();
    expect(checkins.at(-1)).toMatchObject({ kind: 'place', session: `place:hall@${page.londonDate()}`, code, verified: true });
    expect(checkins.at(-1).text.split('\n')).toHaveLength(7);
    expect(await page.checkInAtPlace('NOPE')).toEqual({ status: 'failed', error: "That code isn't one we know." });
  });
});
