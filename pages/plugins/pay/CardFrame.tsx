import { useState } from 'react';
import { Button, LoadingLine, Notice, OutsideFrame, frameAddressAllowed } from '../../src/plugin-api';
import { payCall } from './payApi';

/** "Reveal card": the card's details, in the payment service's own sandboxed page. */
export function CardFrame({ alias, accountUrn }: { alias: string; accountUrn: string }) {
  const [open, setOpen] = useState(false);
  const [address, setAddress] = useState<string | null | undefined>(undefined);
  const [loaded, setLoaded] = useState(false);

  const reveal = async () => {
    setOpen(true);
    setAddress(undefined);
    setLoaded(false);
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
      {address === null && <Notice>Card details are not available right now.</Notice>}
      {address && (
        <>
          {!loaded && <LoadingLine text="Loading the card" />}
          <OutsideFrame src={address} title="Card details" sandbox="allow-scripts allow-same-origin" style={{ height: 230 }} className="pay-frame" onLoad={() => setLoaded(true)} />
        </>
      )}
      <Button variant="quiet" onClick={() => setOpen(false)}>
        Hide card
      </Button>
    </div>
  );
}
