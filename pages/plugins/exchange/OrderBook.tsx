import { useState } from 'react';
import { FailureNotice, invokeBackend, LoadingLine, usePoll, useSlowNotice } from '../../src/plugin-api';
import { readBook } from './answers';
import { errorText, type Book, type BookEntry, type Market } from './engine';

function Side({ entries, side }: { entries: BookEntry[]; side: 'sell' | 'buy' }) {
  return (
    <>
      {entries.map((entry, i) => (
        <div key={`${side}${i}`} className="exchange-book-row" data-side={side}>
          <span>{entry.rate}</span>
          <span>{entry.qty}</span>
        </div>
      ))}
    </>
  );
}

/** A market's order book, read every 5 s: sells above the rule, highest first; buys below. */
export function OrderBook({ host, market }: { host: string; market: Market }) {
  const [book, setBook] = useState<Book | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  usePoll(
    async () => {
      try {
        setBook(readBook(await invokeBackend<unknown>('exchange_book', { host, base: market.baseid, quote: market.quoteid })));
        setFailure(null);
      } catch (e) {
        setFailure(errorText(e));
      }
    },
    5000,
    true,
    `${host} ${market.baseid} ${market.quoteid}`,
  );

  const slow = useSlowNotice(!book && !failure, `${host} ${market.baseid} ${market.quoteid}`);

  let content;
  if (failure) content = <FailureNotice text={failure} fallback="Couldn't read this market's book. It is asked again every few seconds." />;
  else if (!book)
    content = (
      <>
        <LoadingLine text="Reading the book" />
        {slow && <p className="exchange-muted">The market is slow to answer. Still trying…</p>}
      </>
    );
  else {
    const sells = [...(book.sells ?? [])].reverse();
    const buys = book.buys ?? [];
    content =
      sells.length === 0 && buys.length === 0 ? (
        <p className="exchange-muted">Nobody has an order in yet.</p>
      ) : (
        <>
          <Side entries={sells} side="sell" />
          <hr className="exchange-book-rule" />
          <Side entries={buys} side="buy" />
        </>
      );
  }
  return (
    <div className="exchange-book" aria-label="Order book">
      {content}
    </div>
  );
}
