// The member's own wallet on Asset Hub: the account, its balances, swaps,
// sends and test money, all signed through the app's signing dialog.
import { ArrowLeftRight } from 'lucide-react';
import { useState } from 'react';
import {
  Button,
  ChainReach,
  chainLabels,
  Details,
  Facts,
  Gate,
  inDesktopShell,
  LoadingLine,
  Notice,
  Page,
  PageBody,
  PageHeader,
  retryHub,
  useHubReach,
  useOverdue,
  useSlowNotice,
} from '../../src/plugin-api';
import { AccountCard } from './AccountCard';
import { AccountSetup } from './AccountSetup';
import { History } from './History';
import { readHistory } from './history';
import { SendCard } from './SendCard';
import { SwapCard } from './SwapCard';
import { useWallet, type WalletNet } from './useWallet';
import './swap.css';

const NET_KEY = 'vantle.swap.net.v1';
/** How long the light client may take to bring a first final block before the screen gives up in place. */
export const CATCH_UP_LIMIT_MS = 60_000;

function storedNet(): WalletNet {
  return window.localStorage.getItem(NET_KEY) === 'kusama' ? 'kusama' : 'paseo';
}

export default function SwapPanel() {
  const [net, setNet] = useState<WalletNet>(storedNet);
  const [attempt, setAttempt] = useState(0);
  const choose = (n: WalletNet) => {
    window.localStorage.setItem(NET_KEY, n);
    setNet(n);
  };
  return (
    <Page>
      <PageHeader
        icon={ArrowLeftRight}
        eyebrow="swap"
        title="Swap"
        lede="Trade KSM and qUSD in one step. Pick what you pay, see what you get, then swap."
        actions={
          inDesktopShell() && (
            <div className="swap-actions" role="group" aria-label="Network">
              <Button variant={net === 'paseo' ? 'primary' : 'secondary'} onClick={() => choose('paseo')}>
                Test money
              </Button>
              <Button variant={net === 'kusama' ? 'primary' : 'secondary'} onClick={() => choose('kusama')}>
                Real KSM
              </Button>
            </div>
          )
        }
      />
      <PageBody>
        {inDesktopShell() ? (
          <WalletBody
            key={`${net} ${attempt}`}
            net={net}
            onRetry={() => {
              retryHub(net);
              setAttempt((n) => n + 1);
            }}
          />
        ) : (
          <Gate
            icon={ArrowLeftRight}
            title="Swap runs in the desktop app"
            text="It reads the chain and keeps your account's key on your own computer, which a browser tab can't do."
          />
        )}
      </PageBody>
    </Page>
  );
}

function WalletBody({ net, onRetry }: { net: WalletNet; onRetry(): void }) {
  const wallet = useWallet(net);
  const reach = useHubReach(net);
  const catchingUp = reach !== 'unreachable' && !wallet.block && !wallet.error;
  const stuck = useOverdue(catchingUp, CATCH_UP_LIMIT_MS);
  const slow = useSlowNotice(catchingUp);
  // Each new block asks for the balances again, so a read that never answers is timed from the first ask.
  const readingAccount = !!wallet.block && !wallet.balances && !wallet.error;
  const readSlow = useSlowNotice(readingAccount);
  const readStuck = useOverdue(readingAccount, CATCH_UP_LIMIT_MS);
  const [history, setHistory] = useState(readHistory);
  const refreshHistory = () => setHistory(readHistory());

  if (!wallet.publicKey) return <AccountSetup />;
  return (
    <div className="swap-body">
      <ChainReach net={net} />
      <Facts
        items={[
          ['This computer', wallet.block ? 'checked on this computer' : 'catching up'],
          ['network', net === 'paseo' ? 'Paseo test network' : 'KSM'],
          ['final block', wallet.block ? `#${wallet.block.number}` : '…'],
        ]}
      />
      {catchingUp && !stuck && <LoadingLine text="Catching up with the chain" />}
      {catchingUp && slow && !stuck && <p className="swap-slow">{`This computer's light client is still catching up with ${chainLabels[net]}. Still trying, for up to a minute…`}</p>}
      {stuck && (
        <div className="swap-stuck">
          <Notice tone="danger">{`${chainLabels[net]} hasn't sent this computer a final block in a minute, so its light client can't reach the network right now.`}</Notice>
          <Button onClick={onRetry}>Try again</Button>
        </div>
      )}
      {readingAccount && !readStuck && <LoadingLine text="Reading your account" />}
      {readSlow && !readStuck && <p className="swap-slow">{`${chainLabels[net]} is slow to answer for your account. Still trying, for up to a minute…`}</p>}
      {readStuck && (
        <div className="swap-stuck">
          <Notice tone="danger">{`${chainLabels[net]} didn't answer for your account in a minute, so its balances can't be shown right now.`}</Notice>
          <Button onClick={onRetry}>Try again</Button>
        </div>
      )}
      {wallet.error && (
        <div>
          <Notice tone="danger">{wallet.error}</Notice>
          <Details text={wallet.errorDetail} />
        </div>
      )}
      <SwapCard wallet={wallet} onHistory={refreshHistory} />
      <SendCard wallet={wallet} onHistory={refreshHistory} />
      <AccountCard wallet={wallet} />
      <History entries={history} network={wallet.network} />
    </div>
  );
}
