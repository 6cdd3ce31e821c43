// One signature in flight for a card, and what to say under its button.
import { useCallback, useState } from 'react';
import { signAndSubmit, type SignRequest, type SigningStage } from '../../src/plugin-api';

export function useSigning() {
  const [stage, setStage] = useState<SigningStage | null>(null);
  const inFlight = !!stage && ['waiting', 'signing', 'sent', 'in-block'].includes(stage.stage);
  const sign = useCallback(async (request: SignRequest) => {
    const last = await signAndSubmit(request, (s) => setStage(s.stage === 'declined' ? null : s));
    if (last.stage === 'declined') setStage(null);
    return last;
  }, []);
  return { stage, inFlight, sign, clear: () => setStage(null) };
}

/** The progress line under a signing button; `done` names the finished act ("Swapped", "Sent"). */
export function progressText(stage: SigningStage | null, done: string): string | null {
  if (!stage) return null;
  switch (stage.stage) {
    case 'waiting':
    case 'signing':
      return 'Signing on this computer';
    case 'sent':
      return 'Sent, waiting for a block';
    case 'in-block':
      return 'In a block, waiting for it to be final';
    case 'failed':
      return stage.reason;
    case 'final':
      return `${done}, final in block #${stage.number}.`;
    default:
      return null;
  }
}
