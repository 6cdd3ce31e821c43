// The stateful side of the fake: sign-in by device pairing, sessions, check-in
// grants and signed check-ins (each signature verified), venue anchors, the
// operations console's pairing and tokens, the access service and consents.
// A test approves a code through POST /__control/approve (see server.mjs).
import { createHash, createPublicKey, verify } from 'node:crypto';

const now = () => Math.floor(Date.now() / 1000);
const b64url = (buf) => Buffer.from(buf).toString('base64url');

export function createDoor() {
  const door = {
    next: 1,
    pairings: new Map(), // code -> {kind: "sign-in" | "grant" | "ops", secret, status, ...}
    sessions: new Map(), // token -> {userId, displayName, revoked, consoleMember}
    grants: new Map(), // id -> {userId, collective, key, exp, revoked}
    checkins: [], // {grantId, kind, session, at, code, text, verified}
    anchors: new Map(), // venue code -> {cell, grantId}
    opsTokens: new Set(),
    proposals: [],
    sharedNotes: new Map(), // id -> {note, grantId} (notes area)
    areas: {}, // state the areas/ files keep, cleared with the rest
  };
  return door;
}

export function resetDoor(door) {
  Object.assign(door, createDoor());
}

function newCode(door, kind, fields) {
  const n = door.next++;
  const code = `${kind === 'ops' ? 'OPS' : kind === 'grant' ? 'GRNT' : 'PAIR'}${String(1000 + n)}`;
  const pairing = { kind, secret: `secret-${n}`, status: 'pending', ...fields };
  door.pairings.set(code, pairing);
  return { code, secret: pairing.secret, expiresIn: 600 };
}

/** A JWT-shaped token; `exp` null leaves the claim out. */
function sessionToken(door, { userId, displayName, exp }) {
  const claims = { sub: userId, name: displayName, n: door.next++ };
  if (exp !== null) claims.exp = exp ?? now() + 30 * 86400;
  return `${b64url(JSON.stringify({ alg: 'none', typ: 'JWT' }))}.${b64url(JSON.stringify(claims))}.fake`;
}

/** Control: approve a waiting sign-in, grant or console code. */
export function approve(door, body) {
  const pairing = door.pairings.get(body?.code);
  if (!pairing) return { status: 404, body: { error: `no code ${body?.code}` } };
  if (body.expire) {
    pairing.status = 'expired';
    return { status: 200, body: { ok: true } };
  }
  pairing.status = 'approved';
  if (pairing.kind === 'sign-in') {
    const userId = body.userId ?? 'u-ada';
    const displayName = body.displayName === undefined ? 'Ada' : body.displayName;
    const token = body.token ?? sessionToken(door, { userId, displayName, exp: body.exp });
    door.sessions.set(token, { userId, displayName, revoked: false, consoleMember: !!body.consoleMember });
    pairing.answer = { status: 'approved', session: token, userId, ...(displayName ? { displayName } : {}) };
  } else if (pairing.kind === 'grant') {
    const id = `g-${door.next++}`;
    const grant = { id, userId: pairing.userId, collective: pairing.collective, key: pairing.key, exp: body.exp ?? now() + 12 * 3600 };
    door.grants.set(id, { ...grant, revoked: false });
    pairing.answer = { status: 'approved', grant };
  } else {
    const token = `ops-token-${door.next++}`;
    door.opsTokens.add(token);
    pairing.answer = { status: 'approved', token };
  }
  return { status: 200, body: { ok: true, ...pairing.answer } };
}

const liveSession = (door, token) => {
  const s = typeof token === 'string' ? door.sessions.get(token) : undefined;
  return s && !s.revoked ? s : undefined;
};

const unauthorised = { status: 401, body: { error: 'That sign-in is no longer valid.' } };

function poll(door, kind, body) {
  const pairing = door.pairings.get(body?.code);
  if (!pairing || pairing.kind !== kind || pairing.secret !== body.secret) return { status: 404, body: { error: 'no such code' } };
  return { status: 200, body: pairing.answer ?? { status: pairing.status } };
}

function verifyEd25519(key, text, sig) {
  try {
    const publicKey = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: key }, format: 'jwk' });
    return verify(null, Buffer.from(text, 'utf8'), publicKey, Buffer.from(sig, 'base64url'));
  } catch {
    return false;
  }
}

export function canonicalJson(object) {
  const keys = Object.keys(object).filter((k) => object[k] !== undefined).sort();
  return `{${keys.map((k) => `${JSON.stringify(k)}:${JSON.stringify(object[k])}`).join(',')}}`;
}

export const canonicalHash = (object, n = 22) => createHash('sha256').update(canonicalJson(object), 'utf8').digest('base64url').slice(0, n);

/** The text a check-in signs, rebuilt from what was posted. */
export function participationText(grant, { kind, session, at, code }) {
  const lines = ['tovrin/participate/v1', grant.collective, kind, session, String(at), grant.id];
  if (code) lines.push(`anchor:${code}`);
  return lines.join('\n');
}

function liveGrant(door, id) {
  const grant = door.grants.get(id);
  return grant && !grant.revoked && grant.exp > now() ? grant : undefined;
}

// A venue's screen shows six letters and numbers, new each minute.
const CODE_SIGNS = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const venueCode = ({ cell, window }) =>
  [...createHash('sha256').update(`${cell}@${window}`).digest().subarray(0, 6)].map((b) => CODE_SIGNS[b % CODE_SIGNS.length]).join('');

const collectiveOf = (host) => (host === 'partner' ? 'tovrin' : 'ostravine');

/** Answers of the sign-in service's calls, by call name. */
export const doorCalls = {
  start: ({ door }) => ({ status: 200, body: newCode(door, 'sign-in', {}) }),
  poll: ({ door, body }) => poll(door, 'sign-in', body),
  whoami: ({ door, body }) => {
    const s = liveSession(door, body?.session);
    return s ? { status: 200, body: { userId: s.userId, displayName: s.displayName } } : unauthorised;
  },
  'grant-start': ({ door, body, host }) => {
    const s = liveSession(door, body?.session);
    if (!s) return unauthorised;
    if (typeof body.key !== 'string' || Buffer.from(body.key, 'base64url').length !== 32) {
      return { status: 400, body: { error: 'That key is not an Ed25519 public key.' } };
    }
    return { status: 200, body: newCode(door, 'grant', { userId: s.userId, collective: collectiveOf(host), key: body.key }) };
  },
  'grant-poll': ({ door, body }) => poll(door, 'grant', body),
  'grant-revoke': ({ door, body }) => {
    const grant = door.grants.get(body?.grantId);
    if (grant) grant.revoked = true;
    return { status: 200, body: { ok: true } };
  },
  participate: ({ door, body }) => {
    const grant = liveGrant(door, body?.grantId);
    if (!grant) return { status: 200, body: { ok: false, regrant: true } };
    const text = participationText(grant, body);
    const verified = verifyEd25519(grant.key, text, String(body.sig ?? ''));
    const already = door.checkins.some((c) => c.verified && c.grantId === grant.id && c.session === body.session);
    door.checkins.push({ grantId: grant.id, kind: body.kind, session: body.session, at: body.at, code: body.code, text, verified });
    if (!verified) return { status: 400, body: { ok: false, error: 'That signature does not match the key.' } };
    return { status: 200, body: { ok: true, already } };
  },
  'place-steward': () => ({ status: 200, body: { cells: [] } }),
  anchor: ({ door, body }) => {
    const grant = liveGrant(door, body?.grantId);
    const { proof, ...record } = body?.anchor ?? {};
    if (!grant || !proof || !verifyEd25519(grant.key, canonicalJson(record), String(proof.sig ?? ''))) {
      return { status: 400, body: { ok: false, error: 'That anchor is not signed by a live grant.' } };
    }
    const code = venueCode(record);
    door.anchors.set(code, { cell: record.cell, grantId: grant.id });
    return { status: 200, body: { ok: true, code } };
  },
  'place-lookup': ({ door, body }) => {
    const anchor = door.anchors.get(String(body?.code ?? '').trim().toUpperCase());
    if (!anchor) return { status: 404, body: { error: "That code isn't one we know." } };
    return { status: 200, body: { cell: anchor.cell, code: String(body.code).trim().toUpperCase(), name: 'The hall' } };
  },
  consents: ({ door, body }) => {
    if (!liveSession(door, body?.session)) return unauthorised;
    return {
      status: 200,
      body: {
        agreement: { upToDate: true, accepted: { at: '2026-03-01T10:00:00Z', version: '3', surface: 'door' }, history: [{}, {}] },
        weekly: { on: false, email: 'ada@example.test', confirmed: true },
        checkins: { live: false },
      },
    };
  },
  'consent-set': ({ door, body }) => (liveSession(door, body?.session) ? { status: 200, body: { ok: true } } : unauthorised),
};

const bearer = (headers) => String(headers.authorization ?? '').replace(/^Bearer /, '');

/** The partner's console and access service. */
export const consoleAndAccess = [
  {
    route: 'GET /api/ops/me',
    answer: ({ door, headers }) => {
      const token = bearer(headers);
      const member = liveSession(door, token);
      if (door.opsTokens.has(token)) return { status: 200, body: { signedIn: true, company: 'Tovrin', who: { name: 'Paired desk' }, role: 'operator' } };
      if (member?.consoleMember) return { status: 200, body: { signedIn: true, company: 'Tovrin', who: { name: member.displayName }, role: 'owner' } };
      return { status: 401, body: { signedIn: false, error: 'not signed in' } };
    },
  },
  { route: 'POST /api/ops/app/pair/start', answer: ({ door }) => ({ status: 200, body: newCode(door, 'ops', {}) }) },
  { route: 'POST /api/ops/app/pair/poll', answer: ({ door, body }) => poll(door, 'ops', body) },
  {
    route: 'POST /api/ops/app/signout',
    answer: ({ door, headers }) => {
      door.opsTokens.delete(bearer(headers));
      return { status: 200, body: { ok: true } };
    },
  },
  {
    route: 'GET /api/access',
    answer: () => ({
      status: 200,
      body: {
        roles: [
          { id: 'member', name: 'Member', line: 'everyone signed in', default: true, holders: 12 },
          { id: 'steward', name: 'Steward', line: 'looks after a plugin', holders: 2 },
          { id: 'operator', name: 'Operator', line: 'runs the console', holders: 1 },
        ],
        plugins: { chat: { member: 'join', steward: 'run' }, pay: { member: 'see', steward: 'run' } },
        elsewhere: { files: 'Files keeps its own list.' },
        approvers: 'the stewards',
        proposals: [],
        line: 'Levels say what each role may do.',
      },
    }),
  },
  {
    route: 'POST /api/access/me',
    answer: ({ door, body }) => {
      const s = liveSession(door, body?.session);
      if (!s) return unauthorised;
      return { status: 200, body: { roles: ['member'], levels: { chat: 'join', pay: 'see' }, approver: false, proposals: [], people: [] } };
    },
  },
  {
    route: 'POST /api/access/propose',
    answer: ({ door, body }) => {
      const change = body?.change;
      const id = change && typeof change === 'object' ? canonicalHash(change, 22) : '';
      const signed = door.checkins.some((c) => c.verified && c.grantId === body?.grantId && c.session === `access:${id}`);
      if (!signed) return { status: 403, body: { error: 'That change is not signed.' } };
      const already = door.proposals.includes(id);
      door.proposals.push(id);
      return { status: 200, body: { ok: true, what: change.what, already } };
    },
  },
];
