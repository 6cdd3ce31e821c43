import { describe, expect, it } from 'vitest';
import { editionConfigs } from '../edition/editions';
import { fakeShell, loadPage, useDoor } from '../test/door';
import { claimInvite, claimNotice, type ClaimResult } from './claim';
import { inviteId, inviteLink, readInviteLink, type InvitePayload } from './link';
import { inviteMessage } from './message';

const door = useDoor();
const tovrin = editionConfigs.tovrin;
const TS = 1782861000000;

const payload: InvitePayload = {
  v: 1,
  from: 'ada',
  fromDid: null,
  inst: { slug: 'tovrin', name: 'Tovrin', ostravineBase: 'http://127.0.0.1:47802', matrixHomeserver: 'http://127.0.0.1:47803' },
  mode: 'desktop',
  app: 'http://127.0.0.1:47802/app/update',
  room: '#welcome:127.0.0.1',
  note: 'Café on Monday ☕',
  ts: TS,
};

describe('invite links', () => {
  it('carry the payload as base64url JSON after "#", read back whole from the link or the fragment alone', () => {
    const link = inviteLink('http://127.0.0.1:47802', payload);
    expect(link.startsWith('http://127.0.0.1:47802/join#')).toBe(true);
    expect(link.split('#')[1]).toMatch(/^[A-Za-z0-9_-]+$/);
    expect(readInviteLink(link)).toEqual(payload);
    expect(readInviteLink(`  Here it is: ${link}\n`)).toEqual(payload);
    expect(readInviteLink(link.split('#')[1])).toEqual(payload);
    expect(readInviteLink('https://example.test/join#not-json')).toBeNull();
  });

  it('are named by a hash of who, where, the note and the time; a new note is a new invite', async () => {
    const naming = { from: 'ada', fromDid: null, slug: 'tovrin', room: '#welcome:127.0.0.1', note: 'Come on Monday', ts: TS };
    expect(await inviteId(naming)).toBe('583f54282ef2da0a');
    expect(await inviteId({ ...naming, community: '' })).toBe('583f54282ef2da0a');
    expect(await inviteId({ ...naming, note: 'Come on Tuesday' })).toBe('1c144b1b4d955485');
  });
});

describe('claiming an invite', () => {
  const link = (p: unknown) => `http://127.0.0.1:47802/join#${Buffer.from(JSON.stringify(p)).toString('base64url')}`;

  it.each([
    ['a damaged link', 'http://127.0.0.1:47802/join#%%%', "That doesn't look like an invite link."],
    ['another version', link({ ...payload, v: 2 }), "That doesn't look like an invite link."],
    ['a time that is a string', link({ ...payload, ts: String(TS) }), "That doesn't look like an invite link."],
    ['no collective', link({ ...payload, inst: {} }), "That doesn't look like an invite link."],
    ['another collective', link({ ...payload, inst: { slug: 'brimfold', name: 'Brimfold' } }), 'That invite is for Brimfold, not Tovrin.'],
  ])('refuses %s before any call', async (_case, text, error) => {
    expect(await claimInvite(tovrin, text, 's')).toEqual({ ok: false, error });
    expect(await door.log()).toEqual([]);
  });

  it('says so in an edition without invites', async () => {
    expect(await claimInvite(editionConfigs.vantle, link(payload), 's')).toEqual({ ok: false, error: 'Ostravine has no address for invites yet.' });
  });

  it.each([
    { what: 'a cut body', answer: { status: 200, body: '{"access": {"sta' }, result: { ok: false, error: "Tovrin's server sent an answer this app can't read. Try again in a moment." } },
    { what: "nginx's 503 page", answer: { status: 503, body: '<html><title>503 Service Temporarily Unavailable</title></html>', type: 'text/html' }, result: { ok: false, error: 'The server answered 503.' } },
    { what: 'an outcome without a status', answer: { status: 200, body: { access: { what: 7 } } }, result: { ok: true, from: 'ada', access: null } },
    { what: 'an outcome with odd fields', answer: { status: 200, body: { access: { status: 'applied', what: null } } }, result: { ok: true, from: 'ada', access: { status: 'applied' } } },
  ])('a claim answered with $what', async ({ answer, result }) => {
    await door.script({ host: 'partner', path: '/api/vantle/invite', ...answer });
    expect(await claimInvite(tovrin, link(payload), 's')).toEqual(result);
    if (result.ok) expect(claimNotice(result as ClaimResult, 'Tovrin').text).not.toMatch(/undefined|null/);
  });

  it('records who brought the member in; the same invite again is already recorded', async () => {
    fakeShell();
    await loadPage();
    const start = await fetch('http://127.0.0.1:47802/api/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
    const { session } = await door.approve(start.code, { displayName: 'Grace', userId: 'u-grace' });
    const whole = `Join us: ${link(payload)}`;
    expect(await claimInvite(tovrin, whole, session)).toEqual({ ok: true, from: 'ada', access: { status: 'none' } });
    const [post] = (await door.log()).filter((r) => r.path === '/api/vantle/invite');
    expect(post.body).toEqual({ type: 'claim', payload, session });
    expect(await claimInvite(tovrin, link(payload), 'not-a-session')).toEqual({ ok: false, error: 'That sign-in is no longer valid.' });
  });

  it.each<[string, ClaimResult, string, 'ok' | 'danger']>([
    ['a failure', { ok: false, error: 'No.' }, 'No.', 'danger'],
    ['no access record', { ok: true, from: 'ada', access: null }, 'Recorded. Tovrin knows ada brought you in.', 'ok'],
    ['nothing set up, nobody named', { ok: true, from: null, access: { status: 'none' } }, 'Recorded. Tovrin knows who brought you in.', 'ok'],
    ['applied', { ok: true, from: 'ada', access: { status: 'applied', what: 'Bring grace in as steward' } }, "Done: you're in as steward.", 'ok'],
    [
      'proposed',
      { ok: true, from: null, access: { status: 'proposed', approvers: 'the stewards' } },
      "Recorded. What they set up for you is proposed, and the stewards decide it. Until then you're a member.",
      'ok',
    ],
    ['used before', { ok: true, from: 'ada', access: { status: 'already', outcome: 'approved' } }, 'Already done: that invite was used before.', 'ok'],
    ['declined', { ok: true, from: 'ada', access: { status: 'already', outcome: 'declined' } }, "That was declined, so you're a member.", 'danger'],
    ['still waiting', { ok: true, from: 'ada', access: { status: 'already', outcome: 'waiting' } }, "Already recorded, and ada's proposal is still waiting.", 'ok'],
    ['still waiting, nobody named', { ok: true, from: null, access: { status: 'already' } }, 'Already recorded, and the proposal is still waiting.', 'ok'],
    ['refused', { ok: true, from: 'ada', access: { status: 'failed', reason: 'Not signed.' } }, 'Not signed.', 'danger'],
  ])('%s reads as it should', (_case, result, text, tone) => {
    expect(claimNotice(result, 'Tovrin')).toEqual({ text, tone });
  });
});

describe('the invite message', () => {
  const base = { edition: tovrin, invitee: '', note: '', handle: 'ada', link: 'L', room: '', community: '' };

  it('with a room and no collective, the join line is 5 and a signed role 6', () => {
    const lines = inviteMessage({ ...base, invitee: 'Grace', room: '#welcome:x', signed: { who: 'ada', role: 'steward', overrides: ['Pay'] } }).split('\n');
    expect(lines[0]).toBe("Grace, you're invited to Tovrin.");
    expect(lines).toContain("5. You'll also join the #welcome:x chat room.");
    expect(lines).toContain(
      "6. Once you're signed in, open Profile → Membership and paste this link. ada set you up as steward, with your own access to Pay, and that is how it comes through.",
    );
    expect(lines.at(-1)).toBe("Once you're in, you can invite people too. We keep a record of who invited whom.");
  });

  it('unsigned, with a note and both places, and without a handle', () => {
    const text = inviteMessage({ ...base, handle: null, note: ' See you there ', room: '#r:x', community: 'brimfold', signed: null });
    expect(text.split('\n').slice(0, 5)).toEqual([
      "You're invited to Tovrin.",
      '',
      'See you there',
      '',
      'The app is your own space for notes, and for shared notes you write with the people you invite. This invite gets you set up:',
    ]);
    expect(text).toContain("5. You'll also join the #r:x chat room and the brimfold collective.");
    expect(text).not.toContain('Profile → Membership');
    expect(inviteMessage({ ...base, edition: editionConfigs.vantle, signed: null })).toContain("You're invited to Ostravine.");
  });
});
