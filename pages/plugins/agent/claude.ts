// The local engine's runs: Claude Code on this computer through the back
// end's assistant runner. Every run has its own id; events of other runs
// are ignored, and an abort stops the program once.
import { inDesktopShell, invokeBackend, listenBackend } from '../../src/plugin-api';
import { abortError, AgentFailure, claudeFailureText } from './failures';

export interface ClaudeStatus {
  found: boolean;
  version: string | null;
}

interface ClaudeEvent {
  id: string;
  line: string | null;
  end: { ok: boolean; error: string } | null;
}

const NOT_FOUND: ClaudeStatus = { found: false, version: null };
let status: Promise<ClaudeStatus> | undefined;

/** Whether Claude Code is here, asked once per page load; any failure reads as not found. */
export function claudeStatus(): Promise<ClaudeStatus> {
  status ??= inDesktopShell()
    ? invokeBackend<ClaudeStatus>('claude_status').then(
        (s) => ({ found: s?.found === true, version: typeof s?.version === 'string' ? s.version : null }),
        () => NOT_FOUND,
      )
    : Promise.resolve(NOT_FOUND);
  return status;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The text a stream-json line adds, replaces or fails with. */
function readLine(line: string): { token?: string; result?: string; failure?: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(line);
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== 'object') return {};
  const item = parsed as Record<string, any>;
  if (item.type === 'stream_event') {
    const event = item.event;
    if (event?.type === 'content_block_delta' && event.delta?.type === 'text_delta') {
      return { token: typeof event.delta.text === 'string' ? event.delta.text : '' };
    }
    return {};
  }
  if (item.type === 'result') {
    if (item.is_error === true) {
      const why = [item.result, item.subtype].find((v) => typeof v === 'string' && v);
      return { failure: why ?? 'Claude could not answer.' };
    }
    if (item.is_error === false && typeof item.result === 'string' && item.result.trim()) return { result: item.result };
  }
  return {};
}

export interface ClaudeRun {
  system: string;
  prompt: string;
  onToken?: (piece: string) => void;
  signal?: AbortSignal;
}

/** Runs one prompt and resolves with the answer; fails with a sentence for the member. */
export function runClaude({ system, prompt, onToken, signal }: ClaudeRun): Promise<string> {
  if (signal?.aborted) return Promise.reject(abortError());
  const id = crypto.randomUUID();
  let answer = '';
  let failure = '';
  let settled = false;
  let unlisten: (() => void) | undefined;

  return new Promise<string>((resolve, reject) => {
    const finish = (end: () => void) => {
      if (settled) return;
      settled = true;
      signal?.removeEventListener('abort', onAbort);
      unlisten?.();
      end();
    };
    const onAbort = () => {
      void invokeBackend('claude_stop', { id }).catch(() => {});
      finish(() => reject(abortError()));
    };
    signal?.addEventListener('abort', onAbort, { once: true });

    const handle = (event: ClaudeEvent) => {
      if (settled || event?.id !== id) return;
      if (typeof event.line === 'string') {
        const read = readLine(event.line);
        if (read.token !== undefined) {
          answer += read.token;
          if (read.token) onToken?.(read.token);
        }
        if (read.failure !== undefined) failure = read.failure;
        if (read.result !== undefined) answer = read.result;
      }
      if (event.end) {
        const error = event.end.error ?? '';
        if (answer.trim() && !failure) finish(() => resolve(answer));
        else finish(() => reject(new AgentFailure(claudeFailureText(failure || error))));
      }
    };

    (async () => {
      try {
        const stop = await listenBackend<ClaudeEvent>('claude', handle);
        if (settled) {
          stop();
          return;
        }
        unlisten = stop;
        await invokeBackend('claude_ask', { id, system, prompt });
      } catch (e) {
        finish(() => reject(new AgentFailure(claudeFailureText(message(e)))));
      }
    })();
  });
}
