import { useEffect, useState } from 'react';
import { List, LoadingLine, Row, Sections } from '../../src/plugin-api';
import { payCall } from './payApi';
import { paymentTime, paymentTitle, readPayments, type Payment } from './walletText';

/** The payments of one card or account; a failed read shows none. */
export function Payments({ accountUrn }: { accountUrn: string }) {
  const [payments, setPayments] = useState<Payment[] | null>(null);

  useEffect(() => {
    let live = true;
    payCall<{ transactions?: unknown }>('/api/wallet/transactions', { accountUrn }).then(
      (a) => live && setPayments(readPayments(a.transactions)),
      () => live && setPayments([]),
    );
    return () => {
      live = false;
    };
  }, [accountUrn]);

  return (
    <Sections label="Payments">
      {payments === null ? (
        <LoadingLine text="Loading payments" />
      ) : payments.length === 0 ? (
        <p className="pay-muted">No payments yet.</p>
      ) : (
        <List>
          {payments.map((p, i) => (
            <Row key={p.id ?? i} title={paymentTitle(p)} detail={paymentTime(p)} status={<span className="pay-balance">{`${p.amount ?? ''} ${p.currency ?? ''}`.trim()}</span>} />
          ))}
        </List>
      )}
    </Sections>
  );
}
