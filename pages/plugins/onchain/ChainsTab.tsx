// "Chains": a console over one network, read through this computer's light client.
import { useState } from 'react';
import { Button, ChainReach, chainLabels, FailureNotice, Facts, LoadingLine, Sections, retryHub, Status, type NetworkId } from '../../src/plugin-api';
import { AccountLookup } from './AccountLookup';
import { BlocksSection } from './BlocksSection';
import { StateReader } from './StateReader';
import { consoleSlowText, useConsoleChain, CHAIN_UNREAD } from './useConsoleChain';

export function ChainsTab({ net }: { net: NetworkId }) {
  const [attempt, setAttempt] = useState(0);
  const retry = () => {
    retryHub(net);
    setAttempt((n) => n + 1);
  };
  return <ChainConsole key={attempt} net={net} onRetry={retry} />;
}

function ChainConsole({ net, onRetry }: { net: NetworkId; onRetry(): void }) {
  const { chain, info, props, final, error, slow } = useConsoleChain(net);
  return (
    <div className="onchain-console">
      <Sections label={chainLabels[net]} aside={info ? <Status tone="ok">checked on this computer</Status> : error ? <Status tone="warn">not read</Status> : <Status tone="live" pulse>catching up with the chain</Status>}>
        <ChainReach net={net} />
        {error ? (
          <>
            <FailureNotice text={error} fallback={CHAIN_UNREAD} />
            <Button onClick={onRetry}>Try again</Button>
          </>
        ) : !info ? (
          <>
            <LoadingLine text="Reading what the chain says about itself…" />
            {slow && <p className="onchain-slow">{consoleSlowText(net)}</p>}
          </>
        ) : (
          <Facts
            items={[
              ['chain', chainLabels[net]],
              ['final block', `#${(final ?? info.block).number}`],
              ['runtime', `${info.specName ?? 'unknown'} ${info.specVersion ?? ''}`.trim()],
              ['pallets', String(info.pallets.length)],
            ]}
          />
        )}
      </Sections>
      {chain && info && (
        <>
          <BlocksSection chain={chain} info={info} />
          {props && <AccountLookup net={net} chain={chain} props={props} final={final} />}
          <StateReader chain={chain} info={info} final={final} />
        </>
      )}
    </div>
  );
}
