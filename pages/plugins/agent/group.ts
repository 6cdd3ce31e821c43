// The group engine: the edition's sign-in service answers the question
// itself and streams its answer as server-sent events.
import { activeEdition, BrokeOffError, JSON_LIMIT, reach, readBoundedText, serviceUrl, TooBigError } from '../../src/plugin-api';
import { cleanAnswer } from './answers';
import { AgentFailure, doorAnswered, isAbort, SIGN_IN_RAN_OUT } from './failures';
import { serverEvents } from './sse';
import type { AgentTurn, Question } from './types';

export const AGENT_COULD_NOT_ANSWER = 'The agent could not answer just now. Try again in a minute.';
export const CUT_OFF = 'The answer was cut off. Try again.';
export const DOOR_UNREACHABLE = 'Could not reach the door.';
/**
 * How long the door may take to start its answer. A door that is waking says
 * so in "waiting" events once it has started; one that never starts is given up on.
 */
export const ASK_START_MS = 180_000;

interface Listeners {
  onWaiting?: (waitedMs: number) => void;
  /** The streamed text so far, raw. */
  onText?: (text: string) => void;
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

async function failedAnswer(response: Response): Promise<never> {
  let answer: unknown = {};
  try {
    answer = JSON.parse(await readBoundedText(response, { limit: JSON_LIMIT }));
  } catch {
    answer = {};
  }
  if (response.status === 401) throw new AgentFailure(SIGN_IN_RAN_OUT);
  const error = answer && typeof answer === 'object' ? (answer as { error?: unknown }).error : undefined;
  throw new AgentFailure(typeof error === 'string' && error ? error : doorAnswered(response.status));
}

/** Asks the group's agent; answers the turn, or rethrows an abort. */
export async function askGroupAgent({ q, session, history, state, signal }: Question, on: Listeners = {}): Promise<AgentTurn> {
  let text = '';
  const started = new AbortController();
  const onAbort = () => started.abort(signal.reason);
  signal.addEventListener('abort', onAbort, { once: true });
  let late = false;
  const limit = setTimeout(() => {
    late = true;
    started.abort();
  }, ASK_START_MS);
  try {
    // Through the paced reach: a door that keeps failing is asked at most once a second.
    const response = await reach(serviceUrl(activeEdition.signIn.pair, 'ask'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream' },
      body: JSON.stringify({ session, question: q, history, state }),
      signal: started.signal,
    });
    clearTimeout(limit);
    const type = response.headers.get('content-type') ?? '';
    if (!response.ok || !response.body || !type.includes('event-stream')) return await failedAnswer(response);

    for await (const event of serverEvents(response.body, 'the door')) {
      if (event.type === 'waiting') {
        if (typeof event.waitedMs === 'number') on.onWaiting?.(event.waitedMs);
      } else if (event.type === 'token') {
        if (typeof event.t === 'string') {
          text += event.t;
          on.onText?.(text);
        }
      } else if (event.type === 'done') {
        return { q, a: typeof event.answer === 'string' ? event.answer : '', actions: strings(event.actions), at: Date.now() };
      } else if (event.type === 'error') {
        return { q, a: '', error: AGENT_COULD_NOT_ANSWER, at: Date.now() };
      }
    }
    if (signal.aborted) throw signal.reason;
    return text ? { q, a: cleanAnswer(text), at: Date.now() } : { q, a: '', error: CUT_OFF, at: Date.now() };
  } catch (e) {
    // The door not starting in time is no abort of the member's.
    if (isAbort(e, signal) && !(late && !signal.aborted)) throw e;
    // A stream broken off part way is an answer cut off; one without end says it was too much.
    if (e instanceof BrokeOffError) return { q, a: '', error: CUT_OFF, at: Date.now() };
    if (e instanceof TooBigError) return { q, a: '', error: e.message, at: Date.now() };
    // A failed connection carries the web view's own words: the member gets ours.
    return { q, a: '', error: e instanceof AgentFailure ? e.message : DOOR_UNREACHABLE, at: Date.now() };
  } finally {
    clearTimeout(limit);
    signal.removeEventListener('abort', onAbort);
  }
}
