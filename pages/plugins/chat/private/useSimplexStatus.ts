// The back end's record of the private-messages program, read every 2 s
// while the view is shown, and the commands that change it.
import { useCallback, useState } from 'react';
import { failureText, invokeBackend, usePoll } from '../../../src/plugin-api';

export interface SimplexStatus {
  enabled: boolean;
  phase: 'off' | 'fetching' | 'starting' | 'ready' | 'error';
  version: string | null;
  canConnect: boolean;
  relayHost: string;
  fetchedBytes: number | null;
  fetchTotal: number | null;
  error: string | null;
}


export function useSimplexStatus() {
  const [status, setStatus] = useState<SimplexStatus | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  usePoll(async () => {
    try {
      setStatus(await invokeBackend<SimplexStatus>('simplex_status'));
    } catch (e) {
      setFailure(failureText(e));
    }
  }, 2_000);

  /** Runs one command that answers the new status; its failure is shown in place. */
  const act = useCallback(async (command: string, args: Record<string, unknown> = {}) => {
    setBusy(true);
    setFailure(null);
    try {
      setStatus(await invokeBackend<SimplexStatus>(command, args));
    } catch (e) {
      setFailure(failureText(e));
    } finally {
      setBusy(false);
    }
  }, []);

  return { status, failure, busy, act };
}
