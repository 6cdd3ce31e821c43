import { useState } from 'react';
import { Button, LoadingLine, Notice, OutsideFrame, frameAddressAllowed, useFrameWait, useSlowNotice } from '../../src/plugin-api';
import { payCall } from './payApi';

/** "Reveal card": the card's details, in the payment service's own sandboxed page. */
export function CardFrame({ alias, accountUrn }: { alias: string; accountUrn: string }) {
  const [open, setOpen] = useState(false);
  const [address, setAddress] = useState<string | null | undefined>(undefined);
  const wait = useFrameWait(open && address ? address : '', 'Tovrin Pay');
  const asking = useSlowNotice(open && address === undefined);

  const reveal = async () => {
    setOpen(true);
    setAddress(undefined);
    try {
      const answer = await payCall<{ cardUrl?: unknown }>('/api/wallet/card', { alias, accountUrn });
      setAddress(typeof answer.cardUrl === 'string' && frameAddressAllowed(answer.cardUrl) ? answer.cardUrl : null);
    } catch {
      setAddress(null);
    }
  };

  if (!open) return <Button onClick={() => void reveal()}>Reveal card</Button>;
  return (
    <div className="pay-card-frame">
      {address === undefined && <LoadingLine text="Loading the card" />}
      {(asking || wait.slow) && <p className="pay-muted">Tovrin Pay is slow to answer. Still trying…</p>}
      {address === null && <Notice>Card details are not available right now.</Notice>}
      {address && (
        <>
          {!wait.loaded && !wait.failure && <LoadingLine text="Loading the card" />}
          {wait.failure && (
            <>
              <Notice tone="danger">{wait.failure}</Notice>
              <Button onClick={wait.retry}>Try again</Button>
            </>
          )}
          <OutsideFrame
            key={wait.attempt}
            src={address}
            title="Card details"
            sandbox="allow-scripts allow-same-origin"
            style={{ height: 230, visibility: wait.loaded ? 'visible' : 'hidden' }}
            className="pay-frame"
            onLoad={wait.onLoad}
          />
        </>
      )}
      <Button variant="quiet" onClick={() => setOpen(false)}>
        Hide card
      </Button>
    </div>
  );
}
