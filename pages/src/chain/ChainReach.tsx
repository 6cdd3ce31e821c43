import { Button } from '../kit/Button';
import { Notice } from '../kit/Notice';
import { retryHub, hubUnreachableText } from './hubProvider';
import { useHubReach } from './useHubReach';

/** Says so in place when the network couldn't be started, with a way to try again. */
export function ChainReach({ net }: { net: string }) {
  const reach = useHubReach(net);
  if (reach !== 'unreachable') return null;
  return (
    <div className="chain-reach">
      <Notice tone="danger">{hubUnreachableText(net)}</Notice>
      <Button onClick={() => retryHub(net)}>Try again</Button>
    </div>
  );
}
