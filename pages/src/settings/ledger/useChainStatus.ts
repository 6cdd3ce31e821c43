import { useState } from 'react';
import { inDesktopShell, invokeBackend } from '../../backend';
import { usePoll } from '../../kit';
import { absentChain, checkChainStatus, type ChainStatus } from './ledgerText';

/** The maker's chain as the back end checks it, every 3 s; the fixed record outside the desktop app. */
export function useChainStatus(): ChainStatus | undefined {
  const desktop = inDesktopShell();
  const [status, setStatus] = useState<ChainStatus | undefined>(desktop ? undefined : absentChain());
  usePoll(
    async () => {
      try {
        setStatus(checkChainStatus(await invokeBackend<unknown>('chain_status')));
      } catch (e) {
        setStatus(absentChain(e instanceof Error ? e.message : String(e)));
      }
    },
    3000,
    desktop,
  );
  return status;
}
