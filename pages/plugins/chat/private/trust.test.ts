// The trust ledger's rules: hellos, invite ids, caps, claims and the queue.
import { describe, expect, it } from 'vitest';
import type { CheckInResult } from '../../../src/plugin-api';
import { HELLO_PREFIX, helloLine, parseHello } from './hello';
import { privateInviteId, type PrivateInvitePayload } from './invite';
import { contactName, LEDGER_KEY, MAX_INVITES, MAX_JOINED_CONNS, readLedger, type TrustLedger } from './ledger';
import type { PrivateContact, PrivateMessage } from './program';
import { TrustKeeper, type TrustDeps } from './trust';

const SESSION = 'chat:simplex:0123456789abcdef';

describe('hello lines', () => {
  it.each([
    ['inviter', { did: 'did:a', handle: 'ada', session: SESSION }, { handle: 'ada', did: 'did:a', session: SESSION, checkedIn: false }],
    ['joiner checked in', { did: null, handle: 'bo', checkedIn: true }, { handle: 'bo', did: null, checkedIn: true }],
    ['checkedIn not exactly true', { handle: 'bo', checkedIn: 'yes' }, { handle: 'bo', did: null, checkedIn: false }],
    ['session with upper-case digits', { handle: 'ada', session: 'chat:simplex:0123456789ABCDEF' }, { handle: 'ada', did: null, checkedIn: false }],
    ['session one digit short', { handle: 'ada', session: 'chat:simplex:0123456789abcde' }, { handle: 'ada', did: null, checkedIn: false }],
    ['session of another kind', { handle: 'ada', session: 'chat:!room@2026-01-01' }, { handle: 'ada', did: null, checkedIn: false }],
    ['handle not a text', { handle: 7, session: SESSION }, null],
  ])('%s', (_, body, expected) => {
    expect(parseHello(HELLO_PREFIX + JSON.stringify(body))).toEqual(expected);
  });

  it.each([['tovrin.hello{"handle":"a"}'], ['tovrin.hello not json'], ['tovrin.hello ["a"]'], ['hello']])('%s is no hello', (text) => {
    expect(parseHello(text)).toBeNull();
  });

  it('reads back what it writes', () => {
    expect(parseHello(helloLine({ did: null, handle: 'ada', session: SESSION }))?.session).toBe(SESSION);
  });
});

it('names an invite by its identifying fields', async () => {
  const payload: PrivateInvitePayload = {
    v: 1,
    from: 'ada',
    fromDid: null,
    inst: { slug: 'ostravine', name: 'Ostravine' },
    room: null,
    community: null,
    note: 'simplex:0123456789ab',
    ts: 1700000000000,
  };
  expect(await privateInviteId(payload)).toBe('166767c4882cd159');
  // The instance's name is not part of the id.
  expect(await privateInviteId({ ...payload, inst: { slug: 'ostravine', name: 'Other' } })).toBe('166767c4882cd159');
});

/** A program the test plays: contacts and histories it sets, every sent line kept. */
function fakeProgram() {
  let n = 0;
  const state = {
    contacts: [] as PrivateContact[],
    history: new Map<number, PrivateMessage[]>(),
    sent: [] as [number, string][],
    trace: [] as string[],
  };
  return {
    state,
    async makeInvitation() {
      n += 1;
      return { link: `simplex:/invitation#${n}`, connId: `inv-${n}` };
    },
    async join(link: string) {
      return `joined-${link}`;
    },
    async contacts() {
      state.trace.push('contacts');
      await Promise.resolve();
      return state.contacts;
    },
    async history(id: number) {
      state.trace.push(`history ${id}`);
      await new Promise((r) => setTimeout(r, 5));
      state.trace.push(`history ${id} done`);
      return state.history.get(id) ?? [];
    },
    async send(id: number, text: string) {
      state.sent.push([id, text]);
      return [];
    },
  };
}

function keeperWith(change: Partial<TrustDeps> = {}, checkIn: CheckInResult = { status: 'recorded' }) {
  const program = fakeProgram();
  const posts: Record<string, unknown>[] = [];
  const answers: (Error | { verified: boolean })[] = [];
  const keeper = new TrustKeeper({
    program,
    checkIn: async () => checkIn,
    post: async (body) => {
      posts.push(body);
      const answer = body.type === 'claim' ? answers.shift() : { verified: false };
      if (answer instanceof Error) throw answer;
      return answer ?? { verified: false };
    },
    me: () => ({ handle: 'ada', did: 'did:ada' }),
    collective: () => 'ostravine',
    hasGrant: () => true,
    ...change,
  });
  return { keeper, program, posts, answers };
}

const hello = (id: number, contactId: number, body: object): PrivateMessage => ({ id, contactId, mine: false, text: HELLO_PREFIX + JSON.stringify(body), at: '' });

describe('the ledger', () => {
  it('keeps the newest 50 invites and 100 joined links, and survives a reload', async () => {
    const { keeper } = keeperWith();
    for (let i = 0; i < MAX_INVITES + 2; i++) await keeper.mint();
    for (let i = 0; i < MAX_JOINED_CONNS + 3; i++) await keeper.join(`simplex:${i}`);
    const stored = readLedger();
    expect(stored.invites).toHaveLength(MAX_INVITES);
    expect(stored.invites[0].connId).toBe(`inv-${MAX_INVITES + 2}`);
    expect(stored.joinedConns).toHaveLength(MAX_JOINED_CONNS);
    expect(stored.joinedConns[0]).toBe(`joined-simplex:${MAX_JOINED_CONNS + 2}`);
  });

  it('ignores a stored value without an invites list', () => {
    localStorage.setItem(LEDGER_KEY, JSON.stringify({ joinedConns: ['x'], peers: { 1: { handle: 'x' } } }));
    expect(readLedger()).toEqual({ invites: [], joinedConns: [], joined: {}, peers: {} });
  });

  it('marks a handle from a hello until the invite is confirmed, and then keeps it', async () => {
    const { keeper, program, answers } = keeperWith();
    await keeper.mint();
    const contact = { id: 4, name: 'bo_prog', connId: 'inv-1' };
    program.state.contacts = [contact];
    await keeper.contactConnected(contact);
    await keeper.messagesArrived([hello(1, 4, { handle: 'bo', did: null, checkedIn: false })]);
    expect(contactName(keeper.ledger, contact)).toEqual({ name: 'bo', unconfirmed: true });

    // A later invite of the same contact: a second try that the service confirms.
    keeper.ledger.invites[0].claim = undefined;
    answers.push({ verified: true });
    await keeper.messagesArrived([hello(2, 4, { handle: 'bo', did: null, checkedIn: true })]);
    expect(contactName(keeper.ledger, contact)).toEqual({ name: 'bo', unconfirmed: false });

    await keeper.messagesArrived([hello(3, 4, { handle: 'mallory', did: null, checkedIn: true })]);
    expect(contactName(keeper.ledger, contact)).toEqual({ name: 'bo', unconfirmed: false });
  });
});

describe('claims', () => {
  async function connectedInvite() {
    const made = keeperWith();
    await made.keeper.mint();
    const contact = { id: 9, name: 'bo', connId: 'inv-1' };
    made.program.state.contacts = [contact];
    await made.keeper.contactConnected(contact);
    return made;
  }
  const claims = (posts: Record<string, unknown>[]) => posts.filter((p) => p.type === 'claim');

  it('sends the hello once the inviter is checked in, and claims once on the reply', async () => {
    const { keeper, program, posts, answers } = await connectedInvite();
    const invite = keeper.ledger.invites[0];
    expect(program.state.sent).toEqual([[9, helloLine({ did: 'did:ada', handle: 'ada', session: `chat:simplex:${invite.inviteId}` })]]);
    answers.push({ verified: true });
    await keeper.messagesArrived([hello(1, 9, { handle: 'bo', did: 'did:bo', checkedIn: true })]);
    await keeper.messagesArrived([hello(2, 9, { handle: 'bo', did: 'did:bo', checkedIn: true })]);
    expect(claims(posts)).toEqual([{ type: 'claim', payload: invite.payload, to: 'bo', toDid: 'did:bo', collective: 'ostravine' }]);
    expect(keeper.ledger.invites[0]).toMatchObject({ theyCheckedIn: true, claim: { verified: true } });
    await keeper.reconcile();
    expect(program.state.sent).toHaveLength(1);
  });

  it('posts a failed claim again on the next hello', async () => {
    const { keeper, posts, answers } = await connectedInvite();
    answers.push(new Error('invite sink: 502'), { verified: false });
    await keeper.messagesArrived([hello(1, 9, { handle: 'bo', did: null, checkedIn: true })]);
    expect(keeper.ledger.invites[0].claim).toMatchObject({ error: 'invite sink: 502' });
    await keeper.messagesArrived([hello(2, 9, { handle: 'bo', did: null, checkedIn: true })]);
    await keeper.messagesArrived([hello(3, 9, { handle: 'bo', did: null, checkedIn: true })]);
    expect(claims(posts)).toHaveLength(2);
    expect(keeper.ledger.invites[0].claim).toMatchObject({ verified: false });
  });
});

describe('joining', () => {
  async function joinedContact(checkIn: CheckInResult = { status: 'recorded' }) {
    const made = keeperWith({}, checkIn);
    await made.keeper.join('simplex:/invitation#x');
    const contact = { id: 3, name: 'ada', connId: 'joined-simplex:/invitation#x' };
    made.program.state.contacts = [contact, { id: 5, name: 'eve', connId: 'elsewhere' }];
    return made;
  }

  it("answers the inviter's hello once, and only from a joined link", async () => {
    const { keeper, program } = await joinedContact();
    await keeper.messagesArrived([hello(1, 5, { handle: 'eve', session: SESSION })]);
    expect(program.state.sent).toEqual([]);
    expect(keeper.ledger.peers['5'].handle).toBe('eve');

    await keeper.messagesArrived([hello(2, 3, { handle: 'ada', session: SESSION })]);
    await keeper.messagesArrived([hello(3, 3, { handle: 'ada', session: 'chat:simplex:ffffffffffffffff' })]);
    expect(program.state.sent).toEqual([[3, helloLine({ did: 'did:ada', handle: 'ada', checkedIn: true })]]);
    expect(keeper.ledger.joined['3']).toEqual({ session: SESSION, replied: true, outcome: 'recorded' });
  });

  it('waits for check-ins, then answers on the retry', async () => {
    let result: CheckInResult = { status: 'needs-approval' };
    const made = keeperWith({ checkIn: async () => result });
    await made.keeper.join('simplex:/invitation#x');
    made.program.state.contacts = [{ id: 3, name: 'ada', connId: 'joined-simplex:/invitation#x' }];
    await made.keeper.messagesArrived([hello(1, 3, { handle: 'ada', session: SESSION })]);
    expect(made.program.state.sent).toEqual([]);
    expect(made.keeper.needsRetry()).toBe(true);
    result = { status: 'already' };
    await made.keeper.retry();
    expect(made.program.state.sent).toHaveLength(1);
    expect(made.keeper.ledger.joined['3'].outcome).toBe('already');
    expect(made.keeper.needsRetry()).toBe(false);
  });
});

it('never runs an event in the middle of a reconcile', async () => {
  const { keeper, program } = keeperWith();
  program.state.contacts = [{ id: 1, name: 'a', connId: 'joined-simplex:a' }, { id: 2, name: 'b', connId: 'joined-simplex:b' }];
  await keeper.join('simplex:a');
  await keeper.join('simplex:b');
  program.state.trace.length = 0;
  const reconciling = keeper.reconcile();
  const arriving = keeper.messagesArrived([]);
  const joining = keeper.join('x').then(() => program.state.trace.push('joined'));
  await Promise.all([reconciling, arriving, joining]);
  expect(program.state.trace).toEqual(['contacts', 'history 1', 'history 1 done', 'history 2', 'history 2 done', 'contacts', 'joined']);
});

it('keeps a ledger that a reload reads the same', async () => {
  const { keeper } = keeperWith();
  await keeper.mint();
  const again: TrustLedger = readLedger();
  expect(again).toEqual(JSON.parse(JSON.stringify(keeper.ledger)));
});
