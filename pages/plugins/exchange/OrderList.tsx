import { useState } from 'react';
import { Button, FailureNotice, List, Row, Status, usePoll } from '../../src/plugin-api';
import { readOrders } from './answers';
import { engineCall, errorText, type Market, type Order } from './engine';
import { mergeOrders, ORDER_STATUS, priceOf, showAmount, statusTone, tradeText, type MarketUnits } from './orderMath';

interface Props {
  host: string;
  market: Market;
  units: MarketUnits;
  refreshKey: number;
  onChange(): void;
}

/** The member's newest orders in a market, followed to settlement. */
export function OrderList({ host, market, units, refreshKey, onChange }: Props) {
  const [read, setRead] = useState<Order[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const own = market.orders ?? [];

  // Read again whenever the market's own order count changes or an order is placed here.
  usePoll(
    async () => {
      try {
        const answer = await engineCall<unknown>('/orders', {
          n: 12,
          hosts: [host],
          market: { baseID: market.baseid, quoteID: market.quoteid },
        });
        setRead(readOrders(answer));
      } catch {
        /* a failed list read keeps what was shown */
      }
    },
    5000,
    true,
    `${host} ${market.baseid} ${market.quoteid} ${own.length} ${refreshKey}`,
  );

  const orders = mergeOrders(own, read);
  if (orders.length === 0) return null;

  const cancel = async (id: string) => {
    setFailure(null);
    try {
      await engineCall('/cancel', { orderID: id });
      onChange();
    } catch (e) {
      setFailure(errorText(e));
    }
  };

  return (
    <div className="exchange-orders">
      <List>
        {orders.map((order) => (
          <Row
            key={order.id}
            title={`${order.sell ? 'Sell' : 'Buy'} ${showAmount(order.qty, units.baseFactor, market.lotsize)} ${units.base} at ${priceOf(order.rate, units.baseFactor, units.quoteFactor)} ${units.quote}`}
            status={<Status tone={statusTone(order.status)}>{ORDER_STATUS[order.status] ?? 'unknown'}</Status>}
            detail={tradeText(order.matches) ?? undefined}
            actions={
              order.status === 2 &&
              !order.cancelling && (
                <Button variant="quiet" onClick={() => void cancel(order.id)}>
                  Cancel
                </Button>
              )
            }
          />
        ))}
      </List>
      {failure && <FailureNotice text={failure} fallback="The exchange engine didn't take the cancel. Try again in a moment." />}
    </div>
  );
}
