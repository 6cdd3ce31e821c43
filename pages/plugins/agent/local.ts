// The local engine: the service turns the question into a system text and a
// prompt, and Claude Code on this computer answers on the member's own plan.
import { activeEdition, callService, ServiceError, serviceUrl } from '../../src/plugin-api';
import { takeActions } from './answers';
import { runClaude } from './claude';
import { AgentFailure, doorAnswered, isAbort, SIGN_IN_RAN_OUT } from './failures';
import type { AgentTurn, Question } from './types';

export const CLAUDE_COULD_NOT_ANSWER = 'Your Claude could not answer just now.';
export const CONTEXT_UNREADABLE = "The door sent an answer this app can't read. Try again in a moment.";
/** A door that takes the question and never answers is given up on after this. */
export const CONTEXT_WAIT_MS = 120_000;

interface ContextAnswer {
  empty?: boolean;
  answer?: unknown;
  system?: unknown;
  user?: unknown;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function contextUrl(): string {
  return activeEdition.context ?? serviceUrl(activeEdition.signIn.pair, 'context');
}

/** Asks Claude Code with the group's context; answers the turn, or rethrows an abort. */
export async function askClaudeAgent(
  { q, session, history, state, signal }: Question,
  known: (id: string) => boolean,
  onToken?: (piece: string) => void,
): Promise<AgentTurn> {
  try {
    let context: ContextAnswer;
    try {
      context = await callService<ContextAnswer>(contextUrl(), doorAnswered, {
        body: { session, question: q, history, state, general: true },
        signal,
        service: 'the door',
        timeoutMs: CONTEXT_WAIT_MS,
      });
    } catch (e) {
      if (e instanceof ServiceError) throw new AgentFailure(e.status === 401 ? SIGN_IN_RAN_OUT : e.message);
      throw e;
    }
    // Neither its own answer nor a prompt: nothing Claude could be asked.
    if (!context || typeof context !== 'object' || (context.empty !== true && typeof context.user !== 'string'))
      throw new AgentFailure(CONTEXT_UNREADABLE);
    const answer =
      context.empty === true
        ? text(context.answer)
        : await runClaude({ system: text(context.system), prompt: text(context.user), onToken, signal });
    return { q, ...takeActions(answer, known), at: Date.now(), by: 'claude' };
  } catch (e) {
    if (isAbort(e, signal)) throw e;
    return { q, a: '', error: e instanceof AgentFailure ? e.message : CLAUDE_COULD_NOT_ANSWER, at: Date.now(), by: 'claude' };
  }
}
