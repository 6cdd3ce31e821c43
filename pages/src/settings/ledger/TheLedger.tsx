import { useState } from 'react';
import { inDesktopShell } from '../../backend';
import { Button, Details, Facts, List, Row, Sections, Status } from '../../kit';
import { LedgerCard } from './LedgerCard';
import { chainRow, shortHash } from './ledgerText';
import { useChainStatus } from './useChainStatus';
import './ledger.css';

const STEPS = [
  ['You do something', 'Write a piece, join a call, cast a vote.'],
  ['Your key signs it', "Your passkey signs it, so it's provably yours."],
  ['The ledger keeps it', 'Anyone can check it. Nobody can rewrite it.'],
] as const;

export function TheLedger() {
  const desktop = inDesktopShell();
  const status = useChainStatus();
  const [details, setDetails] = useState(false);
  const row = chainRow(status, desktop);

  return (
    <Sections
      label="The ledger"
      lede="Who joined, who made what, how it may be used, how votes went. Many computers hold copies and check each other, so nobody, including us, can quietly change it."
    >
      <ol className="ledger-steps">
        {STEPS.map(([title, text], i) => (
          <li key={title}>
            <span className="ledger-step-number">{i + 1}</span>
            <strong>{title}</strong>
            <span>{text}</span>
          </li>
        ))}
      </ol>
      <List>
        <Row
          title="Checking it for itself"
          status={
            <Status tone={row.tone} pulse={row.pulse}>
              {row.badge}
            </Status>
          }
          detail={
            <>
              <span className="ledger-chain-text">{row.text}</span>
              <Details text={row.failure} />
            </>
          }
          actions={
            row.upToDate && (
              <Button variant="quiet" onClick={() => setDetails((d) => !d)} aria-expanded={details}>
                {details ? 'Hide the technical details' : 'Show the technical details'}
              </Button>
            )
          }
        />
      </List>
      {row.upToDate && details && status && (
        <Facts
          items={[
            ['Network', status.chain || '–'],
            ['Newest page', `#${status.best ?? '–'}`],
            ['Connections', status.peers ?? '–'],
            ['Ledger software', status.specName ? `${status.specName} ${status.specVersion ?? ''}`.trim() : '–'],
            ['Last sealed page', shortHash(status.finalizedHash)],
            ['First page', shortHash(status.genesis)],
          ]}
        />
      )}
      {desktop && <LedgerCard chain="ostravine" />}
    </Sections>
  );
}
