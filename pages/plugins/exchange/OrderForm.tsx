import { useState } from 'react';
import { Button, Field, inputClass, Notice } from '../../src/plugin-api';
import { engineCall, errorText, type Asset, type Market } from './engine';
import { planOrder, showAmount, type MarketUnits } from './orderMath';

interface Props {
  host: string;
  market: Market;
  units: MarketUnits;
  quoteAsset: Asset | undefined;
  tier: number;
  onPlaced(): void;
}

/** A limit order in whole lots; a buy with a token first asks for the token's approval. */
export function OrderForm({ host, market, units, quoteAsset, tier, onPlaced }: Props) {
  const [sell, setSell] = useState(false);
  const [amount, setAmount] = useState('1');
  const [price, setPrice] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  // The button, the notes and the order placed all come from this one plan.
  const plan = planOrder(host, market, units, sell, amount, price, tier);
  const lot = `${showAmount(market.lotsize, units.baseFactor, market.lotsize)} ${units.base}`;
  const approval = quoteAsset?.wallet?.approved?.['1'];
  const needsApproval = !sell && !!quoteAsset?.token && approval !== 0;

  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setFailure(null);
    try {
      await work();
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const place = (order: NonNullable<typeof plan.order>) =>
    run(async () => {
      await engineCall('/trade', { order });
      onPlaced();
    });

  const approve = () =>
    run(async () => {
      await engineCall('/approvetoken', { assetID: market.quoteid, dexAddr: host });
      onPlaced();
    });

  return (
    <div className="exchange-form">
      <div className="exchange-sides" role="group" aria-label="Buy or sell">
        <Button variant={sell ? 'quiet' : 'secondary'} aria-pressed={!sell} onClick={() => setSell(false)}>
          Buy {units.base}
        </Button>
        <Button variant={sell ? 'secondary' : 'quiet'} aria-pressed={sell} onClick={() => setSell(true)}>
          Sell {units.base}
        </Button>
      </div>
      <Field label={`Amount (${units.base})`} hint={`In whole lots of ${lot}.`}>
        <input className={inputClass} inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </Field>
      {plan.amountNote && <p className="exchange-muted">{plan.amountNote}</p>}
      <Field label={`Price (${units.quote} per ${units.base})`}>
        <input className={inputClass} inputMode="decimal" value={price} onChange={(e) => setPrice(e.target.value)} />
      </Field>
      {plan.priceNote && <p className="exchange-muted">{plan.priceNote}</p>}
      {needsApproval ? (
        approval === 1 ? (
          <p className="exchange-muted">Waiting for the network to confirm your permission</p>
        ) : (
          <Button variant="primary" busy={busy} onClick={() => void approve()}>
            Allow trading with your {units.quote}
          </Button>
        )
      ) : (
        <Button variant="primary" busy={busy} disabled={!plan.order} onClick={() => plan.order && void place(plan.order)}>
          {plan.label}
        </Button>
      )}
      {failure && <Notice tone="danger">{failure}</Notice>}
    </div>
  );
}
