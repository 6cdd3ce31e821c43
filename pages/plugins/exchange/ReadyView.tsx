import { useState, type MutableRefObject } from 'react';
import { Button, FailureNotice, Facts, LoadingLine, Sections, usePoll, useSlowNotice } from '../../src/plugin-api';
import { readUser } from './answers';
import { engineCall, errorText, type ExchangeStatus, type User } from './engine';
import { JoinMarket } from './JoinMarket';
import { MarketCard } from './MarketCard';
import { WalletCard } from './WalletCard';

interface Props {
  status: ExchangeStatus;
  /** Set here to read "/user" again at once (the header's Refresh). */
  refresh: MutableRefObject<() => void>;
  switching: boolean;
  onSwitchOff(): void;
}

/** The running engine: the wallet, the markets and joining one, and this computer's engine. */
export function ReadyView({ status, refresh, switching, onSwitchOff }: Props) {
  const [user, setUser] = useState<User | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [joinOpen, setJoinOpen] = useState(false);

  const readNow = usePoll(async () => {
    try {
      setUser(readUser(await engineCall<unknown>('/user')));
      setFailure(null);
    } catch (e) {
      setFailure(errorText(e));
    }
  }, 4000);
  refresh.current = readNow;
  const slow = useSlowNotice(!user && !failure);

  const markets = Object.values(user?.exchanges ?? {}).flatMap((exchange) =>
    Object.values(exchange.markets ?? {}).map((market) => ({ exchange, market })),
  );

  return (
    <>
      {failure && <FailureNotice text={failure} fallback="The exchange engine didn't answer. Try again in a moment." />}
      {!user && !failure && <LoadingLine text="Reading your exchange wallet" />}
      {slow && <p className="exchange-muted">The exchange engine is slow to answer. Still trying…</p>}
      {user && <WalletCard user={user} onChange={readNow} />}
      {markets.map(({ exchange, market }) => (
        <MarketCard key={`${exchange.host} ${market.name}`} user={user!} exchange={exchange} market={market} onChange={readNow} />
      ))}
      {user &&
        (markets.length === 0 || joinOpen ? (
          <JoinMarket
            onJoined={() => {
              setJoinOpen(false);
              readNow();
            }}
          />
        ) : (
          <Button onClick={() => setJoinOpen(true)}>Join another market</Button>
        ))}
      <Sections label="This computer">
        <Facts
          items={[
            ['Engine', status.version ?? '-'],
            ['Network', status.network],
          ]}
        />
        <div className="exchange-actions">
          <Button variant="quiet" busy={switching} onClick={onSwitchOff}>
            Switch off the exchange
          </Button>
        </div>
      </Sections>
    </>
  );
}
