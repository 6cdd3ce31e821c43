// Tamsels at the door: the member's own, the candidates, a claim (approved at
// its first poll unless a test scripts otherwise) and withdrawing it.
const mark = (fill) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="${fill}"/></svg>`;

const unauthorised = { status: 401, body: { error: 'That sign-in is no longer valid.' } };
const WEEK = 7 * 86400;

function stateOf(door) {
  return (door.areas.tamsels ??= { claim: null, codes: new Map(), next: 1 });
}

const liveSession = (door, token) => {
  const s = typeof token === 'string' ? door.sessions.get(token) : undefined;
  return s && !s.revoked ? s : undefined;
};

export const signIn = {
  tamsel: ({ door, body, host }) => {
    const s = liveSession(door, body?.session);
    if (!s) return unauthorised;
    const { claim } = stateOf(door);
    return {
      status: 200,
      body: {
        ...(claim ? { tamsel: { name: s.displayName ?? 'You', kind: 'hollow', mark: mark('none'), claim } } : {}),
        candidates: [
          { slug: 'ada-of-mondays', name: 'Ada of Mondays', mark: mark('#888'), taken: false, sessions: 3 },
          { slug: 'ada-l', name: 'Ada L', mark: mark('#aaa'), taken: false, sessions: 1 },
          { slug: 'grace', name: 'Grace', mark: mark('#ccc'), taken: true, sessions: 5 },
        ],
        ownAccount: true,
        forest: `http://127.0.0.1:${host === 'partner' ? 47802 : 47801}/forest`,
      },
    };
  },
  'tamsel-claim-start': ({ door, body }) => {
    if (!liveSession(door, body?.session)) return unauthorised;
    const state = stateOf(door);
    const code = `TAM${state.next++}`;
    state.codes.set(code, { secret: `tam-secret-${code}`, slugs: Array.isArray(body.slugs) ? body.slugs : [] });
    return { status: 200, body: { code, secret: `tam-secret-${code}`, expiresIn: 600 } };
  },
  'tamsel-claim-poll': ({ door, body }) => {
    const state = stateOf(door);
    const waiting = state.codes.get(body?.code);
    if (!waiting || waiting.secret !== body.secret) return { status: 404, body: { error: 'no such code' } };
    state.claim = {
      id: `claim-${body.code}`,
      status: 'open',
      opensUntil: Math.floor(Date.now() / 1000) + WEEK,
      account: '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY',
      objections: [],
      slugs: waiting.slugs,
    };
    return { status: 200, body: { status: 'approved' } };
  },
  'tamsel-withdraw': ({ door, body }) => {
    if (!liveSession(door, body?.session)) return unauthorised;
    const state = stateOf(door);
    if (!state.claim || state.claim.id !== body.claimId) return { status: 404, body: { ok: false, error: 'There is no such claim.' } };
    state.claim = { ...state.claim, status: 'withdrawn' };
    return { status: 200, body: { ok: true } };
  },
};
