import { useState } from 'react';
import { Card, Notice, Status } from '../../src/plugin-api';
import { type Exchange, type Market, type User } from './engine';
import { factorOf, unitOf, type MarketUnits } from './orderMath';
import { OrderBook } from './OrderBook';
import { OrderForm } from './OrderForm';
import { OrderList } from './OrderList';

interface Props {
  user: User;
  exchange: Exchange;
  market: Market;
  onChange(): void;
}

/** One market of a joined exchange: its book, the order form and the member's orders. */
export function MarketCard({ user, exchange, market, onChange }: Props) {
  const [placed, setPlaced] = useState(0);
  const baseAsset = user.assets?.[market.baseid];
  const quoteAsset = user.assets?.[market.quoteid];
  const units: MarketUnits = {
    base: unitOf(baseAsset, String(market.baseid)),
    quote: unitOf(quoteAsset, String(market.quoteid)),
    baseFactor: factorOf(baseAsset),
    quoteFactor: factorOf(quoteAsset),
  };
  const tier = exchange.auth?.effectiveTier ?? 0;

  return (
    <Card className="exchange-market" data-market={`${exchange.host} ${market.name}`}>
      <div className="exchange-market-head">
        <h3>
          {units.base} for {units.quote}
        </h3>
        <Status tone={tier >= 1 ? 'ok' : 'warn'}>{tier >= 1 ? exchange.host : `${exchange.host}: no trading access`}</Status>
      </div>
      <div className="exchange-market-body">
        <OrderBook host={exchange.host} market={market} />
        <OrderForm
          host={exchange.host}
          market={market}
          units={units}
          quoteAsset={quoteAsset}
          tier={tier}
          onPlaced={() => {
            setPlaced((n) => n + 1);
            onChange();
          }}
        />
      </div>
      <OrderList host={exchange.host} market={market} units={units} refreshKey={placed} onChange={onChange} />
      {tier < 1 && <Notice>This market hasn't given you trading access yet.</Notice>}
    </Card>
  );
}
