import { useState } from 'react';
import { List, Row, Sections, Status } from '../../src/plugin-api';
import { CardFrame } from './CardFrame';
import { Payments } from './Payments';
import { balanceText, cardDetails, entryId, entryName, isCard, type Entry } from './walletText';

/** The cards and accounts of a wallet; choosing one shows its payments. */
export function WalletEntries({ alias, entries }: { alias: string; entries: Entry[] }) {
  const [chosen, setChosen] = useState<string | null>(null);
  const cards = entries.filter(isCard);
  const accounts = entries.filter((e) => !isCard(e));
  const choose = (id: string) => setChosen((c) => (c === id ? null : id));

  return (
    <>
      {cards.length > 0 && (
        <Sections label="Cards">
          {cards.map((card) => {
            const id = entryId(card);
            const d = cardDetails(card);
            const status = (d.card_status ?? '').toLowerCase();
            return (
              <div key={id} className="pay-card" data-chosen={chosen === id}>
                <button type="button" className="pay-entry" onClick={() => choose(id)}>
                  <span className="pay-entry-name">{entryName(card) ?? 'Tovrin Card'}</span>
                  {status && <Status tone={d.card_status === 'ACTIVE' ? 'ok' : 'idle'}>{status}</Status>}
                  <span>{d.card_type === 'VIRTUAL' ? 'Virtual debit' : 'Debit'}</span>
                  <span className="pay-balance">{balanceText(card)}</span>
                  <span className="pay-digits">
                    ···· {d.card_last_four ?? ''} {d.card_provider ?? 'VISA'}
                  </span>
                </button>
                <CardFrame alias={alias} accountUrn={id} />
              </div>
            );
          })}
        </Sections>
      )}
      {accounts.length > 0 && (
        <Sections label="Accounts">
          <List>
            {accounts.map((account) => {
              const id = entryId(account);
              return (
                <button key={id} type="button" className="pay-entry pay-account" data-chosen={chosen === id} onClick={() => choose(id)}>
                  <Row title={entryName(account) ?? 'Wallet'} status={<span className="pay-balance">{balanceText(account)}</span>} detail={id} />
                </button>
              );
            })}
          </List>
        </Sections>
      )}
      {chosen && <Payments key={chosen} accountUrn={chosen} />}
    </>
  );
}
