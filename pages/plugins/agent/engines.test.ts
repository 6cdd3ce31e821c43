import { describe, expect, it, vi } from 'vitest';
import { runClaude } from './claude';
import { ASK_START_MS, askGroupAgent } from './group';
import { askClaudeAgent } from './local';
import { delta, fakeRunner, result, useAgentServices, type RunStep } from './testRunner';
import type { AgentState } from './types';

const services = useAgentServices();
const state: AgentState = { checkIns: 'off', chat: false, keys: 0, installed: ['agent', 'chat', 'meet'] };
const known = (id: string) => ['meet', 'settings'].includes(id);
const question = (q: string, session: string, signal = new AbortController().signal) => ({
  q,
  session,
  history: [{ q: 'before', a: 'earlier answer' }],
  state,
  signal,
});

const SIGNED_OUT =
  'Claude Code on this computer is not signed in. Open Terminal, run claude, and sign in with your Claude account, then ask again.';
const LIMIT = "Your Claude plan has reached its limit for now. Switch back to the group's own model, or try later.";

describe('the group engine', () => {
  it('streams an answer token by token and takes the done answer with its actions', async () => {
    const session = await services.session();
    const seen: string[] = [];
    const waited: number[] = [];
    const turn = await askGroupAgent(question('When do we meet?', session), { onText: (t) => seen.push(t), onWaiting: (w) => waited.push(w) });
    expect(turn).toMatchObject({ q: 'When do we meet?', a: 'Weekly sessions are in Sarnic Sessions. Open it to join the next one.', actions: ['meet'] });
    expect(turn.error).toBeUndefined();
    expect(waited).toEqual([1200]);
    expect(seen.slice(0, 2)).toEqual(['Weekly ', 'Weekly sessions ']);
    expect(seen.at(-1)).toMatch(/ACTION: open: meet\.$/);

    const [ask] = (await services.log()).filter((r) => r.path.endsWith('/pair/ask'));
    expect(ask.headers).toMatchObject({ 'content-type': 'application/json', accept: 'text/event-stream' });
    expect(ask.body).toEqual({ session, question: 'When do we meet?', history: [{ q: 'before', a: 'earlier answer' }], state });
  });

  it.each([
    { what: 'a stream cut without done keeps its cleaned text', q: '[cut] go', a: 'Weekly sessions are in Sarnic Sessions.', error: undefined },
    { what: 'an error event', q: '[error] go', a: '', error: 'The agent could not answer just now. Try again in a minute.' },
    { what: 'a session the door no longer holds', q: 'go', session: 'stale', a: '', error: 'Your sign-in has run out. Sign in again in Identity.' },
  ])('ends $what as a turn', async ({ q, session, a, error }) => {
    const turn = await askGroupAgent(question(q, session ?? (await services.session())));
    expect(turn).toMatchObject({ q, a });
    expect(turn.error).toBe(error);
  });

  it.each([
    { what: 'with its error text', status: 503, body: { error: 'The agent is resting.' }, error: 'The agent is resting.' },
    { what: 'with the status', status: 500, body: '<html>', error: 'The door answered 500.' },
    { what: 'a JSON answer where a stream was due', status: 200, body: { answer: 'hi' }, error: 'The door answered 200.' },
  ])('fails an answer that is no stream $what', async ({ status, body, error }) => {
    await services.control('script', { path: '/api/sarnic/app/pair/ask', status, body });
    expect(await askGroupAgent(question('go', 's'))).toMatchObject({ a: '', error });
  });

  it('says the door is unreachable, in its own words, when the connection fails', async () => {
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Load failed')));
    expect(await askGroupAgent(question('go', 's'))).toMatchObject({ a: '', error: 'Could not reach the door.' });
  });

  it('gives up an answer when stopped mid-stream', async () => {
    const stop = new AbortController();
    let pieces = 0;
    const asked = askGroupAgent(question('[slow] go', await services.session(), stop.signal), {
      onText: () => (pieces += 1) === 2 && stop.abort(),
    });
    await expect(asked).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('Claude Code runs', () => {
  it('streams the pieces, skips lines that are no JSON, ignores other runs and takes the result text', async () => {
    const runner = fakeRunner(() => [
      { line: delta('Thurs') },
      { line: 'not json' },
      { line: delta('days') },
      { line: result({ subtype: 'success', is_error: false, result: 'On Thursdays.' }) },
      { end: { ok: true, error: '' } },
    ]);
    const pieces: string[] = [];
    const run = runClaude({ system: 'sys', prompt: 'When?', onToken: (p) => pieces.push(p) });
    await vi.waitFor(() => expect(runner.commands.some((c) => c.cmd === 'claude_ask')).toBe(true));
    runner.emit({ id: 'another run', line: null, end: { ok: false, error: 'not mine' } });
    await expect(run).resolves.toBe('On Thursdays.');
    expect(pieces).toEqual(['Thurs', 'days']);
    const ask = runner.commands.find((c) => c.cmd === 'claude_ask')!;
    expect(ask.args).toEqual({ id: expect.stringMatching(/^[0-9a-f-]{36}$/), system: 'sys', prompt: 'When?' });
    // Subscribed before asking, and no longer listening afterwards.
    expect(runner.commands.findIndex((c) => c.cmd === 'plugin:event|listen')).toBeLessThan(runner.commands.indexOf(ask));
    expect(runner.listening()).toBe(0);
  });

  it.each([
    {
      what: 'a result error, even after text',
      steps: [{ line: delta('Half an answer') }, { line: result({ is_error: true, result: 'Not logged in · Please run /login' }) }, { end: { ok: false, error: '' } }],
      sentence: SIGNED_OUT,
    },
    {
      what: 'a result error without text, by its subtype',
      steps: [{ line: result({ is_error: true, subtype: 'error_max_turns' }) }, { end: { ok: false, error: '' } }],
      sentence: 'Claude could not answer: error_max_turns',
    },
    { what: 'an end with blank text, by its error output', steps: [{ line: delta('  ') }, { end: { ok: false, error: 'usage limit reached' } }], sentence: LIMIT },
    { what: 'an end with nothing at all', steps: [{ end: { ok: true, error: '' } }], sentence: 'Claude could not answer just now. Try again.' },
    { what: 'a refused start', refused: 'Claude Code is not installed on this computer.', sentence: 'Claude Code is not installed on this computer.' },
  ])('fails $what with its sentence', async ({ steps, refused, sentence }) => {
    fakeRunner(() => (refused ? Promise.reject(refused) : (steps as RunStep[])));
    await expect(runClaude({ system: '', prompt: 'q' })).rejects.toThrow(sentence);
  });

  it('stops the program once when aborted, and ignores what follows', async () => {
    const runner = fakeRunner(() => [{ line: delta('Start') }, { wait: 30_000 }, { end: { ok: true, error: '' } }]);
    const stop = new AbortController();
    const run = runClaude({ system: '', prompt: 'q', signal: stop.signal, onToken: () => stop.abort() });
    await expect(run).rejects.toMatchObject({ name: 'AbortError' });
    stop.abort();
    const id = runner.commands.find((c) => c.cmd === 'claude_ask')!.args.id;
    expect(runner.commands.filter((c) => c.cmd === 'claude_stop')).toEqual([{ cmd: 'claude_stop', args: { id } }]);
    expect(runner.listening()).toBe(0);

    const already = new AbortController();
    already.abort();
    const before = runner.commands.length;
    await expect(runClaude({ system: '', prompt: 'q', signal: already.signal })).rejects.toMatchObject({ name: 'AbortError' });
    expect(runner.commands.length).toBe(before);
  });
});

describe('a door that takes the question and never starts its answer', () => {
  it('is given up on at its limit as unreachable, not taken as a stop', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => new Promise((_resolve, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    try {
      const asked = askGroupAgent(question('go', 'tok'));
      await vi.advanceTimersByTimeAsync(ASK_START_MS);
      expect(await asked).toMatchObject({ q: 'go', a: '', error: 'Could not reach the door.' });
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });
});

describe('the local engine', () => {
  it('runs Claude Code with the context the door gives, and takes the markers out of its answer', async () => {
    const session = await services.session();
    const runner = fakeRunner(({ system, prompt }) => [
      { line: delta(`${system} | ${prompt}`) },
      { line: delta(' ACTION: open: meet.') },
      { end: { ok: true, error: '' } },
    ]);
    const pieces: string[] = [];
    const turn = await askClaudeAgent(question('[stream] When?', session), known, (p) => pieces.push(p));
    expect(turn).toMatchObject({ q: '[stream] When?', a: 'fake:stream | When?', actions: ['meet'], by: 'claude' });
    expect(pieces).toHaveLength(2);
    const [context] = (await services.log()).filter((r) => r.path.endsWith('/pair/context'));
    expect(context.body).toEqual({ session, question: '[stream] When?', history: [{ q: 'before', a: 'earlier answer' }], state, general: true });
    expect(runner.commands.filter((c) => c.cmd === 'claude_ask')).toHaveLength(1);
  });

  it.each([
    { what: 'answers itself', q: '[empty] keys?', turn: { a: 'You can add one in Settings.', actions: ['settings'], by: 'claude' } },
    { what: 'refuses the session', q: 'keys?', session: 'stale', turn: { a: '', error: 'Your sign-in has run out. Sign in again in Identity.', by: 'claude' } },
  ])('starts no run when the door $what', async ({ q, session, turn }) => {
    const runner = fakeRunner(() => []);
    expect(await askClaudeAgent(question(q, session ?? (await services.session())), known)).toMatchObject(turn);
    expect(runner.commands.filter((c) => c.cmd === 'claude_ask')).toEqual([]);
  });

  it.each([
    ['a cut body', '{"system":"You are the agent","us'],
    ['an answer with no prompt', '{"system":"You are the agent"}'],
  ])('starts no run on %s from the door, and says it could not be read', async (_name, body) => {
    const runner = fakeRunner(() => []);
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(body, { status: 200 })));
    try {
      const turn = await askClaudeAgent(question('go', 'tok'), known);
      expect(turn).toMatchObject({ a: '', by: 'claude' });
      expect(turn.error).toMatch(/^The door sent an answer this app can't read\./);
      expect(runner.commands.filter((c) => c.cmd === 'claude_ask')).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('tells a failed run with the sentence of its failure', async () => {
    fakeRunner(() => [{ line: result({ is_error: true, result: 'API Error: 429 rate limit reached' }) }, { end: { ok: false, error: '' } }]);
    expect(await askClaudeAgent(question('go', await services.session()), known)).toMatchObject({ a: '', error: LIMIT, by: 'claude' });
  });
});
