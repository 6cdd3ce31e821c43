import { CandlestickChart, RefreshCw } from 'lucide-react';
import { useRef, useState } from 'react';
import { Button, FailureNotice, fieldsOf, Gate, inDesktopShell, invokeBackend, LoadingLine, Page, PageBody, PageHeader, usePoll } from '../../src/plugin-api';
import { engineFailure, fetchingText } from './engineWords';
import { errorText, type ExchangeStatus } from './engine';
import { ReadyView } from './ReadyView';
import './exchange.css';

const LEDE =
  'Trade KSM and qUSD with other members. Each trade settles directly between two wallets: both payments complete, or both come back. Test money only for now.';

export function ExchangePanel() {
  const desktop = inDesktopShell();
  const [status, setStatus] = useState<ExchangeStatus | null>(null);
  const [asked, setAsked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const refresh = useRef<() => void>(() => {});

  usePoll(
    async () => {
      try {
        const answer = await invokeBackend<unknown>('exchange_status');
        // A record without its phase is no status: the last one stays.
        if (typeof fieldsOf(answer)?.phase === 'string') setStatus(answer as ExchangeStatus);
      } finally {
        setAsked(true);
      }
    },
    2000,
    desktop,
  );

  const setEnabled = async (enabled: boolean) => {
    setBusy(true);
    setFailure(null);
    try {
      setStatus(await invokeBackend<ExchangeStatus>('exchange_set_enabled', { enabled }));
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const ready = status?.phase === 'ready';
  let body;
  if (!desktop) {
    body = <Gate icon={CandlestickChart} title="The exchange runs in the desktop app" text="It keeps your exchange wallet on your own computer, which a browser tab can't do." />;
  } else if (!asked) {
    body = <LoadingLine text="Asking the exchange engine how it is" />;
  } else if (!status || status.phase === 'off') {
    body = (
      <Gate
        icon={CandlestickChart}
        title="Switch on the exchange"
        text="This computer fetches the exchange engine, checks it against Ostravine's release key, and runs it here. Your exchange wallet is kept on this computer. Nobody who runs a market ever holds your money."
        actions={
          <Button variant="primary" busy={busy} onClick={() => void setEnabled(true)}>
            Switch on
          </Button>
        }
      />
    );
  } else if (status.phase === 'fetching') {
    body = <LoadingLine text={fetchingText(status)} />;
  } else if (status.phase === 'starting') {
    body = <LoadingLine text="Starting the exchange engine" />;
  } else if (status.phase === 'error') {
    body = (
      <div className="exchange-stopped">
        {/* The engine's and the download's own words stay behind "Details", however plain. */}
        <FailureNotice text={null} fallback={engineFailure(status.error).lead} details={status.error} />
        <div className="exchange-actions">
          <Button variant="primary" busy={busy} onClick={() => void setEnabled(true)}>
            Try again
          </Button>
          <Button disabled={busy} onClick={() => void setEnabled(false)}>
            Switch off
          </Button>
        </div>
      </div>
    );
  } else if (ready) {
    body = <ReadyView status={status} refresh={refresh} switching={busy} onSwitchOff={() => void setEnabled(false)} />;
  } else {
    body = <LoadingLine text="Starting the exchange engine" />;
  }

  return (
    <Page>
      <PageHeader
        icon={CandlestickChart}
        eyebrow="exchange"
        title="Exchange"
        lede={LEDE}
        actions={
          ready && (
            <Button variant="quiet" icon={RefreshCw} onClick={() => refresh.current()}>
              Refresh
            </Button>
          )
        }
      />
      <PageBody width="wide">
        {body}
        {failure && <FailureNotice text={failure} fallback="The exchange engine didn't answer. Try again in a moment." />}
      </PageBody>
    </Page>
  );
}
