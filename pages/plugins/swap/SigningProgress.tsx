// The line under a signing button: how far the signature got, and a link to the call once final.
import { Button, openExternal, type SigningStage, type WalletNetwork } from '../../src/plugin-api';
import { progressText } from './useSigning';

export function SigningProgress({ stage, done, network }: { stage: SigningStage | null; done: string; network: WalletNetwork }) {
  const text = progressText(stage, done);
  if (!text) return null;
  return (
    <p className="swap-progress" role="status">
      {text}{' '}
      {stage?.stage === 'final' && (
        <Button variant="quiet" onClick={() => void openExternal(network.explorer(stage.number, stage.index))}>
          See it on the chain
        </Button>
      )}
    </p>
  );
}
