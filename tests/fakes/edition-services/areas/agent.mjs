// The group agent: "ask" streams an answer as server-sent events, "context"
// turns a question into a system text and a prompt for Claude Code.
//
// A question may start with a scenario word in square brackets:
//   ask      [cut]    tokens, then the connection ends without "done"
//            [error]  waiting, then an "error" event
//            [slow]   a token every half second for half a minute (to stop one)
//            (none)   waiting, tokens one by one, then "done" with its actions;
//                     the tokens carry an ACTION marker, as the real service writes them
//   context  [empty]  the service answers itself: {empty: true, answer}
//            [mode]   {system: "fake:mode", user}: the fake Claude reads its mode
//                     from the system text; without a word the mode is "stream"
// Both answer 401 to a session the door doesn't hold.
// The module's own timers, not the global ones: page tests may fake those.
import { setInterval, clearInterval } from 'node:timers';

export const ANSWER = 'Weekly sessions are in Sarnic Sessions. Open it to join the next one.';
const TOKENS = ['Weekly ', 'sessions ', 'are in ', 'Sarnic Sessions. ', 'Open it ', 'to join ', 'the next one.', ' ACTION: open: meet.'];
export const EMPTY_ANSWER = 'You can add one in Settings. ACTION: open: settings';

const unauthorised = { status: 401, body: { error: 'That sign-in is no longer valid.' } };

function liveSession(door, token) {
  const s = typeof token === 'string' ? door.sessions.get(token) : undefined;
  return s && !s.revoked ? s : undefined;
}

/** The bracketed word a question starts with, and the rest. */
export function scenario(question) {
  const match = /^\[([a-z-]+)\]\s*/.exec(String(question ?? ''));
  return match ? { word: match[1], rest: String(question).slice(match[0].length) } : { word: '', rest: String(question ?? '') };
}

/** Writes one event per tick, then ends the response; stops when the page goes away. */
function stream(res, cors, steps, every = 250) {
  res.writeHead(200, { ...cors, 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-cache' });
  const queue = [...steps];
  const timer = setInterval(() => {
    const step = queue.shift();
    if (!step || res.destroyed) {
      clearInterval(timer);
      res.end();
      return;
    }
    res.write(`event: ${step[0]}\ndata: ${JSON.stringify(step[1])}\n\n`);
  }, every);
  res.on('close', () => clearInterval(timer));
  // The headers go at once, so the page sees the stream begin.
  res.flushHeaders();
  return { stream: true };
}

const tokens = (list) => list.map((t) => ['token', { t }]);

function ask({ door, body, res, cors }) {
  if (!liveSession(door, body?.session)) return unauthorised;
  const { word } = scenario(body.question);
  switch (word) {
    case 'cut':
      // The stream ends after the tokens, with no "done".
      return stream(res, cors, [['waiting', { waitedMs: 0 }], ...tokens(TOKENS.slice(0, 4))], 50);
    case 'error':
      return stream(res, cors, [['waiting', { waitedMs: 0 }], ['error', { message: 'model unavailable' }]], 50);
    case 'slow':
      return stream(res, cors, [['waiting', { waitedMs: 0 }], ...tokens(Array.from({ length: 60 }, (_, i) => `part ${i + 1}. `))], 500);
    default:
      return stream(res, cors, [['waiting', { waitedMs: 1200 }], ...tokens(TOKENS), ['done', { answer: ANSWER, actions: ['meet'] }]]);
  }
}

function context({ door, body }) {
  if (!liveSession(door, body?.session)) return unauthorised;
  const { word, rest } = scenario(body.question);
  if (word === 'empty') return { status: 200, body: { empty: true, answer: EMPTY_ANSWER } };
  return { status: 200, body: { system: `fake:${word || 'stream'}`, user: rest } };
}

export const signIn = { ask, context };

// The partner edition has a context service of its own.
export const routes = [{ host: 'partner', route: 'POST /app/context', answer: context }];
